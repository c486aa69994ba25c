#pragma once

class QPushButton;
class QWidget;

// The small IM dialogs' designer forms share their looks: set here once for all of them.
namespace DialogFrame {

// The grey title bar ("widget_top") and its close button, the green and the light button of a form; any
// of them may be null.
void applyLooks(QWidget* titleBar, QPushButton* close, QPushButton* green, QPushButton* light);

}  // namespace DialogFrame
