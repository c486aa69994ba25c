/*
 * Supplies the style sheet texts that DialogFrame::applyLooks puts on a dialog's parts. The button
 * texts are complete sheets with their own QPushButton selectors, while the title bar's is a bare
 * list of declarations that needs a selector around it. The pointers refer to string literals, so
 * they stay valid for the whole run and must not be freed.
 */
#pragma once

// The looks the small IM dialogs share: the grey title bar and the green and light buttons.
namespace DialogLooks {

inline const char* titleBar() {
    return "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 rgb(250,249,251),stop:1 rgb(191,191,191));"
           "border-top-left-radius:6px;border-top-right-radius:6px;";
}

inline const char* greenButton() {
    return "QPushButton{border-image:url(:/FindForm/Resources/FindForm/agree_default.png);color:#ffffff;"
           "font-size:12px;font-family:\"微软雅黑\";border-radius:4px;}"
           "QPushButton:hover{border-image:url(:/FindForm/Resources/FindForm/agree_hover.png);}"
           "QPushButton:pressed{border-image:url(:/FindForm/Resources/FindForm/agree_pressed.png);}";
}

inline const char* lightButton() {
    // Unlike the green button, this look has a disabled state, which changes the text colour only.
    return "QPushButton{border-image:url(:/FindForm/Resources/FindForm/cancel_default.png);color:#000000;"
           "font-size:12px;font-family:\"微软雅黑\";border-radius:4px;}"
           "QPushButton:hover{border-image:url(:/FindForm/Resources/FindForm/cancel_hover.png);}"
           "QPushButton:pressed{border-image:url(:/FindForm/Resources/FindForm/cancel_pressed.png);}"
           "QPushButton:disabled{color:#8a8a8a;}";
}

inline const char* closeButton() {
    return "QPushButton{border:none;image:url(:/ClassRoomN/Resources/ChatRommN/"
           "closed.png);border-radius:10px;}"
           "QPushButton:hover{background:rgba(0,0,0,10%);}QPushButton:pressed{background:rgba(0,0,0,16%);}";
}

}  // namespace DialogLooks
