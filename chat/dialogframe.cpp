/*
 * Puts the shared style sheets on whichever parts of a form the caller passes.
 */
#include "dialogframe.h"

#include <QPushButton>
#include <QWidget>

#include "dialoglooks.h"

namespace DialogFrame {

void applyLooks(QWidget* titleBar, QPushButton* close, QPushButton* green, QPushButton* light) {
    if (titleBar) {
        titleBar->setAttribute(Qt::WA_StyledBackground);
        // The selector keeps the gradient off the bar's children; a bar with another object name
        // would not match it.
        titleBar->setStyleSheet(QString("QWidget#widget_top{%1}").arg(DialogLooks::titleBar()));
    }
    if (close) close->setStyleSheet(DialogLooks::closeButton());
    if (green) green->setStyleSheet(DialogLooks::greenButton());
    if (light) light->setStyleSheet(DialogLooks::lightButton());
}

}  // namespace DialogFrame
