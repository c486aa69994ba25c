// The classroom window's presentation: style sheets, title-row buttons, the chat/member switch, the
// full-screen student video, the share layout and the anchoring of the volume popups.
#include <QKeyEvent>

#include "classhallform.h"
#include "mysoundscontrl.h"
#include "shutscreenpixmap.h"
#include "czegosdkinterface.h"
#include "ui_classhallform.h"

namespace {
// underlinePageButton compares a label's current sheet with these texts, so the page labels should
// get no other sheet: a label styled differently would be overwritten at the next matching event.
const char kHoverUnderline[] = "QLabel{background:#b9b9b9;border-radius:2px;}";
const char kPlainUnderline[] = "QLabel{border-image:none;border-radius:2px;}";

// Builds the resource path from a bare file name: "hand.png" becomes
// ":/ClassRoom/Resources/ClassRoom/hand.png". Pictures under other prefixes, such as :/ClassHall
// or :/Video, have to be written out in full.
QString image(const char* name) { return QString(":/ClassRoom/Resources/ClassRoom/%1").arg(name); }

// A tool button with a picture for each state, grey behind it while hovered.
QString pictureButton(const char* object, const char* normal, const char* hover, const char* pressed) {
    // The multi-argument arg() fills every place marker in one pass, so a single object name
    // serves both selectors. That name must equal the widget's objectName, or the rules match
    // nothing.
    QString style = QString(
                        "QToolButton#%1{border:none;background:transparent;image:url(%2);}"
                        "QToolButton#%1:hover{background:#8f8f8f;image:url(%3);}")
                        .arg(object, image(normal), image(hover));
    // Appended after the hover rule on purpose: both selectors are equally specific, so the later
    // one wins. A button that is hovered and checked shows the pressed picture, still on the hover
    // grey. With a null name the rule is left out and hover decides.
    if (pressed)
        style += QString("QToolButton#%1:pressed,QToolButton#%1:checked{image:url(%2);}")
                     .arg(object, image(pressed));
    return style;
}

// A round title-row button: its picture on a light grey while hovered, darker while pressed.
QString titleButton(const char* object, const char* normal, const char* pressed) {
    // A button being pressed is normally hovered as well, and both rules set the background. The
    // pressed rule has to stay last for the darker grey to show.
    return QString(
               "QPushButton#%1{border:none;border-radius:12px;background:transparent;image:url(%2);}"
               "QPushButton#%1:hover{background:#d8d8d8;}"
               "QPushButton#%1:pressed{background:#b5b5b5;image:url(%3);}")
        .arg(object, image(normal), image(pressed));
}

// One of the four small buttons under the chat input.
QString inputButton(const char* object, const char* stem, const char* disabled) {
    // The stem carries its trailing underscore: "smile_" gives smile_default.png, smile_hover.png
    // and smile_pressed.png. The temporary UTF-8 buffers live until the end of the whole
    // statement, and image() has copied them into a QString by then.
    QString style = QString(
                        "QPushButton#%1{border:none;background:transparent;border-image:url(%2);}"
                        "QPushButton#%1:hover{border-image:url(%3);}"
                        "QPushButton#%1:pressed,QPushButton#%1:checked{border-image:url(%4);}")
                        .arg(object, image(QString("%1default.png").arg(stem).toUtf8().constData()),
                             image(QString("%1hover.png").arg(stem).toUtf8().constData()),
                             image(QString("%1pressed.png").arg(stem).toUtf8().constData()));
    // The disabled picture is passed as a full name because it need not follow the stem:
    // pushButton_screenShots uses "screenshots_" but "screenshot_disable.png".
    if (disabled)
        style += QString("QPushButton#%1:disabled{border-image:url(%2);}").arg(object, image(disabled));
    return style;
}
}  // namespace

// Each setStyleSheet call replaces the widget's whole sheet, so everything a widget needs must be
// in its one string. Qt also applies a sheet to the widget's descendants; the "#name" selectors
// keep a rule on one widget, while bare declarations and plain type selectors reach the children
// too.
void ClassHallForm::applyStyles() {
    const QString corners = "border-top-left-radius:0px;\nborder-bottom-left-radius:0px;";
    // Without a selector this holds for the form and everything in it. A widget's own sheet takes
    // precedence over an inherited one where the two conflict.
    setStyleSheet(corners);
    ui->widget_total->setStyleSheet(corners);
    ui->widget_teacherButton->setStyleSheet(
        "QWidget#widget_teacherButton{border-image: "
        "url(:/ClassRoom/Resources/ClassRoom/beijing_default.png);}");
    ui->stackedWidget_leftButton->setStyleSheet("QStackedWidget{background:transparent;border-image:none;}");
    ui->stackedWidget_teacher->setStyleSheet(
        "QStackedWidget#stackedWidget_teacher{background:#000000;"
        "border-image: url(:/ClassRoom/Resources/ClassRoom/picture.png);}");
    ui->label_logo_5->setStyleSheet("image: url(:/ClassRoom/Resources/ClassRoom/trennic.png);");
    ui->label_logo->setStyleSheet("image: url(:/ClassRoom/Resources/ClassRoom/trennic.png);");
    ui->widget_14->setStyleSheet("color:#ffffff;font-size:12px;");
    ui->widget_5->setStyleSheet("color:#ffffff;font-size:12px;");
    ui->label_imgDection_4->setStyleSheet("image: url(:/Video/Resources/ClassHall/video/camera.png);");
    ui->label_textDection_4->setStyleSheet("color:#ffffff;font-size:14px;");
    ui->widget_teacherShow->setStyleSheet(
        "QWidget#widget_teacherShow{image: url(:/ClassHall/Resources/ClassHall/Waiting for the class.png);}");
    ui->stackedWidget_student->setStyleSheet("QStackedWidget#stackedWidget_student{background:#000000;}");
    ui->widget_student->setStyleSheet(
        "QWidget#widget_student{border-image: url(:/ClassRoom/Resources/ClassRoom/picture.png);"
        "color:#b1b1b1;font-size:16px;}");
    ui->label_hint->setStyleSheet("color:#b1b1b1;font-size:16px;");
    ui->widget_operate->setStyleSheet(
        "QWidget#widget_operate\n{\nborder-image: url(:/ClassRoom/Resources/ClassRoom/gray_background.png);\n"
        "border:none;\nborder-radius:0px;\n\n}");
    ui->label_classname->setStyleSheet("font-family:\"微软雅黑\";font-size:12px;");
    ui->label_teacherIcon->setStyleSheet(
        "border-radius:40px;border-image: url(:/ClassRoom/Resources/ClassRoom/head_portrait_big.png);");
    ui->textEdit_teachername->setStyleSheet(
        "QTextEdit{border:none;background:transparent;color:#000000;font-size:16px;}");
    ui->widget_micList->setStyleSheet("QWidget#widget_micList{border-bottom:1px solid #ffffff;}");
    ui->label_queue->setStyleSheet("color:#696969;font-size:12px;");
    ui->line->setStyleSheet("background-color: rgb(147, 147, 147);");

    // This button and toolButton_classOver take turns in the same role: showTeacherPage shows one
    // and hides the other. Neither has a pressed picture, and classOver passes the same picture
    // twice, so hovering only adds the grey.
    ui->toolButton_classing->setStyleSheet(
        pictureButton("toolButton_classing", "live_default.png", "live_hover.png", nullptr));
    ui->toolButton_classOver->setStyleSheet(
        pictureButton("toolButton_classOver", "live_pressed.png", "live_pressed.png", nullptr));
    // The share and camera buttons keep their pressed picture while checked. It goes away only
    // when something unchecks them, as on_toolButton_classOver_clicked does for all three.
    ui->toolButton_areaShare->setStyleSheet(pictureButton("toolButton_areaShare", "share_screen_default.png",
                                                          "share_screen_hover.png",
                                                          "share_screen_pressed.png"));
    ui->toolButton_windowShare->setStyleSheet(
        pictureButton("toolButton_windowShare", "sharing_area_default.png", "sharing_area_hover.png",
                      "sharing_area_pressed.png"));
    ui->toolButton_camera->setStyleSheet(
        pictureButton("toolButton_camera", "camera_default.png", "camera_hover.png", "camera_pressed.png"));
    ui->toolButton_spe->setStyleSheet("QToolButton{border:none;background:transparent;}");
    ui->toolButton_mic->setStyleSheet("QToolButton{border:none;background:transparent;}");

    // The checked state swaps the picture, and pressing needs a picture for each state.
    // ":checked:pressed" names two states, so it outranks the single-state rules whatever their
    // order. The indicator is shrunk to nothing because the box's own picture shows the state.
    ui->checkBox_sticky->setStyleSheet(
        QString("QCheckBox#checkBox_sticky{border-radius:12px;background:transparent;image:url(%1);}"
                "QCheckBox#checkBox_sticky:checked{image:url(%2);}"
                "QCheckBox#checkBox_sticky:hover{background:#d8d8d8;}"
                "QCheckBox#checkBox_sticky:pressed{background:#b5b5b5;image:url(%3);}"
                "QCheckBox#checkBox_sticky:checked:pressed{background:#b5b5b5;image:url(%4);}"
                "QCheckBox#checkBox_sticky::indicator{width:0px;height:0px;}")
            .arg(image("top_default.png"), image("top_cancel_default.png"), image("top_pressed.png"),
                 image("top_cancel_pressed.png")));
    ui->pushButton_min->setStyleSheet(
        titleButton("pushButton_min", "minimize_default.png", "minimize_pressed.png"));
    ui->pushButton_max->setStyleSheet(
        titleButton("pushButton_max", "maxmize_default.png", "maxmize_pressed.png"));
    ui->pushButton_close->setStyleSheet(
        titleButton("pushButton_close", "closed_default.png", "closed_pressed.png"));

    // The indicator is drawn as a triangle: down while unticked, up while ticked.
    // switchHandRaise(false) unticks the box, which turns it down again.
    ui->checkBox_micStatus->setStyleSheet(
        QString("QCheckBox{color:#000000;font-size:12px;spacing:6px;padding-left:5px;}"
                "QCheckBox:hover{color:#ffffff;background:#3787f0;border-radius:4px;}"
                "QCheckBox::indicator{width:13px;height:13px;image:url(%1);}"
                "QCheckBox::indicator:checked{image:url(%2);}")
            .arg(image("triangle_down.png"), image("triangle_up.png")));
    // The right padding keeps the text off the hand picture. Hover sets background-color and not
    // the background shorthand, which would reset the picture as well.
    ui->toolButton_handStatus->setStyleSheet(
        QString(
            "QToolButton{border:none;background:transparent;color:#000000;font-size:12px;padding-right:15px;"
            "background-image:url(%1);background-repeat:no-repeat;background-position:center right;}"
            "QToolButton:hover{color:#ffffff;background-color:#3787f0;border-radius:4px;}"
            "QToolButton:disabled{background-image:url(%2);}")
            .arg(image("hand.png"), image("hand_gray.png")));

    // A template filled twice below; arg() returns a new string and leaves this one unchanged. The
    // radio indicator's own picture is removed, so the background picture at the left shows
    // whether the page is chosen.
    const QString pageButton =
        "QRadioButton#%1{font-family:\"微软雅黑\";background:transparent;padding-left:20px;"
        "background-image:url(%2);background-repeat:no-repeat;background-position:center left;}"
        "QRadioButton#%1:checked{background-image:url(%3);}"
        "QRadioButton#%1::indicator{width:20px;height:50px;image:none;}";
    ui->radioButton_chat->setStyleSheet(
        pageButton.arg("radioButton_chat", image("discuss_default.png"), image("discuss_pressed.png")));
    ui->radioButton_member->setStyleSheet(
        pageButton.arg("radioButton_member", image("member_default.png"), image("member_pressed.png")));
    // Both labels start in the state underlinePageButton gives an unhovered button, so the first
    // Leave event finds nothing to change.
    ui->label_chat->setStyleSheet(kPlainUnderline);
    ui->label_member->setStyleSheet(kPlainUnderline);

    // These type selectors are meant to reach down: they style the text boxes and scroll bars of
    // everything inside this widget.
    ui->widget_memberAndchat->setStyleSheet(
        "QTextEdit{border:none;font-family:\"微软雅黑\";font-size:12px;}"
        "QScrollBar:vertical{width:8px;background:transparent;}"
        "QScrollBar::handle:vertical{background:#929b9e;border-radius:4px;min-height:20px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}");
    ui->stackedWidget->setStyleSheet("QStackedWidget#stackedWidget{background:transparent;}");
    // A selected row is coloured by whether its window is active. Those rules name two states and
    // outrank the hover rule, so a selected row keeps its colour under the mouse.
    ui->listView_member->setStyleSheet(
        "QListView{alternate-background-color:#EEEEEE;border:none;}"
        "QListView::item:selected{border:1px solid #6a6ea9;}"
        "QListView::item:selected:!active{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
        "stop:0 #ABAFE5,stop:1 #8588B2);}"
        "QListView::item:selected:active{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
        "stop:0 #6a6ea9,stop:1 #888dd9);}"
        "QListView::item:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #FAFBFE,stop:1 "
        "#DCDEF1);}");
    ui->widget_inputTotal->setStyleSheet(
        "QWidget#widget_inputTotal{border-radius:4px;\nbackground-color: rgb(255, 255, 255);}");
    ui->widget_input->setStyleSheet(
        "QWidget#widget_input{border:1px solid #d9ddda;border-radius:4px;background:#ffffff;}"
        "QTextEdit{border:none;font-family:\"微软雅黑\";font-size:12px;}"
        "QScrollBar::handle:vertical{background:rgb(173, 183,187);}");
    // The disabled pictures matter in use: updateLessonPages disables pushButton_flower outside a
    // lesson, and the sheet then switches to flower_disable.png by itself.
    ui->pushButton_face->setStyleSheet(inputButton("pushButton_face", "smile_", "smile_disable.png"));
    ui->pushButton_flower->setStyleSheet(inputButton("pushButton_flower", "flower_", "flower_disable.png"));
    ui->pushButton_screenShots->setStyleSheet(
        inputButton("pushButton_screenShots", "screenshots_", "screenshot_disable.png"));
    // No disabled picture here: a disabled button would keep its default one. showStudentPages
    // hides this button for role 0.
    ui->pushButton_forbidden->setStyleSheet(inputButton("pushButton_forbidden", "forbidden_speak_", nullptr));
    ui->pushButton_sendMsg->setStyleSheet(
        QString("QPushButton#pushButton_sendMsg{color:#ffffff;font-family:\"微软雅黑\";font-size:12px;"
                "background:#0055ff;border:none;border-top-left-radius:2px;border-bottom-left-radius:2px;}"
                "QPushButton#pushButton_sendMsg:hover{border-image:url(%1);}"
                "QPushButton#pushButton_sendMsg:pressed{border-image:url(%2);}")
            .arg(image("send_hover.png"), image("send_pressed.png")));
}

// ---- title row --------------------------------------------------------------------------------------------

void ClassHallForm::on_pushButton_min_clicked() { showMinimized(); }

void ClassHallForm::on_pushButton_close_clicked() { close(); }

void ClassHallForm::on_pushButton_max_clicked() {
    // This still uses the old height. The resize that follows anchors the popups again through
    // resizeEvent.
    anchorVolumePopups();
    if (isMaximized()) {
        showNormal();
        // The icon shows what the next click will do: Maximize in the normal state, Reduction
        // while maximized.
        ui->pushButton_max->setIcon(QIcon(":/ClassHall/Resources/ClassHall/Maximize.png"));
    } else {
        ui->pushButton_max->setIcon(QIcon(":/ClassHall/Resources/ClassHall/Reduction.png"));
        showMaximized();
    }
}

void ClassHallForm::on_checkBox_sticky_clicked(bool status) {
    // setWindowFlags replaces all the flags, so the frameless hint has to be repeated in both
    // cases or the system frame would come back.
    setWindowFlags(status ? Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint : Qt::FramelessWindowHint);
    // Changing the flags hides the window.
    show();
}

// Page 0 of the stack is the chat, page 1 the members. Both buttons are set explicitly, so the
// pair stays right even where Qt's automatic exclusion, which works only among buttons of one
// parent, does not apply. setChecked does not emit clicked, so the two slots cannot call each
// other.
void ClassHallForm::on_radioButton_chat_clicked() {
    ui->radioButton_member->setChecked(false);
    ui->stackedWidget->setCurrentIndex(0);
    ui->radioButton_chat->setChecked(true);
}

void ClassHallForm::on_radioButton_member_clicked() {
    ui->radioButton_chat->setChecked(false);
    ui->stackedWidget->setCurrentIndex(1);
    ui->radioButton_member->setChecked(true);
}

// ---- share layout -----------------------------------------------------------------------------------------

void ClassHallForm::slot_resizeClassHallForm(bool status) {
    // With status true the width is pinned by an equal minimum and maximum of 330; otherwise it is
    // at least 1330 with kUnbounded as the maximum. The height is at least 728 either way.
    // restoreFullLayout repeats the wide numbers, so change them together.
    int minWidth = 1330;
    int maxWidth = kUnbounded;
    if (status) {
        ui->stackedWidget_teacher->hide();
        minWidth = maxWidth = 330;
    } else {
        ui->stackedWidget_teacher->show();
    }
    // Hidden in both directions: this layout belongs to the teacher's side. A caller that needs
    // the student pages must show them afterwards, as showStudentPages does.
    ui->stackedWidget_student->hide();
    // The inner widget gets the same limits as the window. Were its minimum left at 1330, its
    // content could not fit a window of 330.
    ui->widget_total->setMinimumSize(minWidth, 728);
    ui->widget_total->setMaximumSize(maxWidth, kUnbounded);
    setMinimumSize(minWidth, 728);
    setBaseSize(minWidth, 728);
    setMaximumSize(maxWidth, kUnbounded);
    // A window pinned to 330 has no room to grow, so the maximise button goes while the narrow
    // layout lasts.
    ui->pushButton_max->setVisible(!status);
}

// ---- events -----------------------------------------------------------------------------------------------

void ClassHallForm::anchorVolumePopups() {
    // Both popups line up with the microphone button and are measured up from the window's bottom,
    // the microphone's one button height above the speaker's. With a window height of 728 and a
    // button height of 40, the speaker popup goes to y 668 and the microphone popup to y 628.
    const int x = ui->toolButton_mic->x();
    const int h = ui->toolButton_mic->height();
    // Resize and mouse events can come while a popup does not exist, so each pointer is tested on
    // its own.
    if (m_speakerPopup) m_speakerPopup->move(x, height() - h - 20);
    if (m_micPopup) m_micPopup->move(x, height() - 2 * h - 20);
}

void ClassHallForm::mouseMoveEvent(QMouseEvent* event) {
    // The base class goes first, so the popups are placed by whatever geometry its handling
    // leaves.
    BaseDialog::mouseMoveEvent(event);
    anchorVolumePopups();
}

void ClassHallForm::resizeEvent(QResizeEvent* event) {
    // Qt delivers this event after the new size is set, so height() is already the new one here.
    anchorVolumePopups();
    update();
    BaseDialog::resizeEvent(event);
}

void ClassHallForm::setFullScreenVideo(bool on) {
    // The event filter reads this flag to decide which way a double click goes and whether Escape
    // does anything, so it must change with every switch.
    m_fullScreen = on;
    if (on) {
        // showFullScreen works only on a top-level window, and the Dialog flag turns the embedded
        // widget into one. Changing the flags also hides the widget, so both branches must end by
        // showing it.
        ui->widget_student->setWindowFlags(Qt::Dialog);
        ui->widget_student->showFullScreen();
    } else {
        // Back into its page's layout.
        ui->widget_student->setWindowFlags(Qt::SubWindow);
        ui->widget_student->show();
    }
}

void ClassHallForm::underlinePageButton(QRadioButton* button, QLabel* label, QEvent* event) {
    // Null means leave the label alone. The filter passes every event of the button here, and for
    // an unchecked button only Enter and Leave count.
    const char* style = nullptr;
    // A chosen page's button has no hover grey. After a click on a hovered button, its next event
    // sets the label back to plain although the mouse has not left.
    if (button->isChecked())
        style = kPlainUnderline;
    else if (event->type() == QEvent::Enter)
        style = kHoverUnderline;
    else if (event->type() == QEvent::Leave)
        style = kPlainUnderline;
    // Setting a sheet makes Qt work out the style again, even for the same text. Since a checked
    // button gets here on each of its events, the comparison avoids that repeated work.
    if (style && label->styleSheet() != QLatin1String(style)) label->setStyleSheet(style);
}

bool ClassHallForm::eventFilter(QObject* watched, QEvent* event) {
    // Apart from the released Return or Enter key below, the branches only react to an event and
    // let it travel on to the base class.
    if (watched == ui->widget_student) {
        // A double click toggles full screen, while Escape only leaves it. The view is handed over
        // again only while a student stream is playing.
        if (event->type() == QEvent::MouseButtonDblClick)
            setFullScreenVideo(!m_fullScreen);
        else if (event->type() == QEvent::WinIdChange && m_studentPlaying)
            // Full screen and back give the widget a new native window: the stream follows it.
            CZegoSDKInterface::Instance()->SetView(reinterpret_cast<void*>(ui->widget_student->winId()), 0);
        else if (event->type() == QEvent::KeyRelease &&
                 static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_fullScreen)
            setFullScreenVideo(false);
    } else if (watched == ui->textEdit_information && event->type() == QEvent::KeyRelease) {
        // Qt reports the main key as Key_Return and the keypad's as Key_Enter; both send.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The press has reached the box already; the release sends a text that is not blank.
            if (!ui->textEdit_information->toPlainText().simplified().isEmpty()) on_pushButton_sendMsg_clicked();
            // The release is consumed even when the text was blank and nothing was sent, so
            // neither the box nor the base class sees it.
            return true;
        }
    } else if (watched == ui->radioButton_chat) {
        underlinePageButton(ui->radioButton_chat, ui->label_chat, event);
    } else if (watched == ui->radioButton_member) {
        underlinePageButton(ui->radioButton_member, ui->label_member, event);
    } else if (watched == m_screenshot && event->type() == QEvent::Hide && !event->spontaneous()) {
        // The capture is over (taken, saved or dropped): its desktop pictures go with the tool.
        m_screenshot->deleteLater();
        // Cleared at once, so later events of the dying tool no longer match this branch.
        // deleteLater is needed because the tool is still in the middle of delivering its own hide
        // event. Spontaneous hides come from the window system, such as minimising, and do not end
        // the capture.
        m_screenshot = nullptr;
    }
    // The base class filter decides whether the event goes on to the watched object, including for
    // events already acted on above.
    return BaseDialog::eventFilter(watched, event);
}
