#pragma once

#include <QMargins>
#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// The frame the small IM dialogs share: a translucent window whose body sits inside the shadow margins,
// and the grey title bar with its text and close button.
namespace DialogFrame {

// The body ("widget"), styled by `bodyStyle`, with a vertical layout without spacing or margins.
QWidget* body(QDialog* dialog, const QString& bodyStyle = QString());

struct TitleBar {
    QWidget* bar;
    QHBoxLayout* row;
    QLabel* title;
    QPushButton* close;  // null unless asked for
};
// The title bar ("widget_top", 30 high) at the top of `body`; the title label named `titleName` shows
// `text` as plain text.
TitleBar titleBar(QWidget* body, const char* titleName, const QString& text, bool closable,
                  const QMargins& margins);

}  // namespace DialogFrame
