#include "dialogframe.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialoglooks.h"

namespace DialogFrame {

QWidget* body(QDialog* dialog, const QString& bodyStyle) {
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QGridLayout(dialog);
    outer->setContentsMargins(11, 7, 11, 15);
    auto* body = new QWidget(dialog);
    body->setObjectName("widget");
    if (!bodyStyle.isEmpty()) {
        body->setAttribute(Qt::WA_StyledBackground);
        body->setStyleSheet(bodyStyle);
    }
    outer->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    return body;
}

TitleBar titleBar(QWidget* body, const char* titleName, const QString& text, bool closable,
                  const QMargins& margins) {
    TitleBar t{};
    t.bar = new QWidget(body);
    t.bar->setObjectName("widget_top");
    t.bar->setFixedHeight(30);
    t.bar->setAttribute(Qt::WA_StyledBackground);
    t.bar->setStyleSheet(QString("QWidget#widget_top{%1}").arg(DialogLooks::titleBar()));
    t.row = new QHBoxLayout(t.bar);
    t.row->setContentsMargins(margins);
    t.title = new QLabel(text, t.bar);
    t.title->setObjectName(titleName);
    t.title->setTextFormat(Qt::PlainText);
    t.title->setStyleSheet("background:transparent;font-size:12px;color:#000000;");
    t.row->addWidget(t.title, 1);
    if (closable) {
        t.close = new QPushButton(t.bar);
        t.close->setObjectName("pushButton_close");
        t.close->setFixedSize(20, 20);
        t.close->setToolTip(QStringLiteral("关闭"));
        t.close->setStyleSheet(DialogLooks::closeButton());
        t.row->addWidget(t.close);
    }
    if (auto* column = qobject_cast<QVBoxLayout*>(body->layout())) column->addWidget(t.bar);
    return t;
}

}  // namespace DialogFrame
