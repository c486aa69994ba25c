/*
 * Fills a fixed-size box with its texts and keeps a separate side scroll bar in step with the text
 * edit's own bar. Value and range changes of the inner bar go through the two setter slots, and
 * the side bar's value goes straight back. The home page address is looked up once for the
 * button's caption and again by name on a click. Dragging is done by hand: the press stores the
 * pointer position and each move shifts the window by the difference.
 */
#include "myabout.h"

#include <QMouseEvent>
#include <QScrollBar>

#include "ui_myabout.h"
#include "webpage.h"

namespace {
// The radio button is reduced to white text: its indicator has no image and no size.
const char kAboutStyle[] =
    "QWidget#main_widget{background:#ffffff;border:1px solid #c9d3dd;}"
    "QWidget#head_widget{background:#1a6fe3;}"
    "QRadioButton#radioButton{color:#ffffff;font-family:\"微软雅黑\";font-size:12px;}"
    "QRadioButton#radioButton::indicator{image:none;border:none;background:transparent;width:0px;height:0px;}"
    "QPushButton#pushButton_close{border:none;image:url(:/ClassRoomN/Resources/ChatRommN/"
    "cancel_default.png);}"
    "QPushButton#pushButton_close:hover{background:rgba(128,128,128,120);border-radius:4px;}"
    "QWidget#two_widget{border-image:url(:/MainFormN/Resources/MainFormN/2.jpg);}"
    "QLabel{font-family:\"微软雅黑\";font-size:12px;color:#333333;}"
    "QPushButton#pushButton_url{border:none;color:rgb(85,85,255);font-family:\"微软雅黑\";font-size:12px;"
    "text-align:left;}"
    "QPushButton#pushButton_url:hover{color:rgb(255,0,127);}"
    "QTextEdit#textEdit{border:none;font-family:\"微软雅黑\";font-size:12px;}"
    "QScrollBar:vertical{width:10px;background:transparent;border:none;}"
    "QScrollBar::handle:vertical{background:#c6c9cd;border-radius:4px;min-height:20px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"
    "QWidget#rump_widget{background:#f4f6f9;}"
    "QPushButton#pushButton_affirm{border:1px solid #3887f0;border-radius:3px;background:#3887f0;"
    "color:#ffffff;font-family:\"微软雅黑\";font-size:12px;}";

const char kDescription[] =
    "<p><b>Kelvora</b> 是一款在线直播课堂客户端。</p>"
    "<p>老师可以用摄像头或屏幕共享直播授课，在共享的画面上标注讲解；学生可以在课堂里看到、听到老师，"
    "举手申请上麦发言，与老师实时互动。</p>"
    "<p>课堂聊天、好友与一对一聊天让课前课后的交流同样方便。</p>"
    "<p>课程列表会显示每个班级的上课状态，正在直播的课程一目了然，点击即可进入教室。</p>"
    "<p>如有问题或建议，欢迎访问我们的主页与我们联系。</p>";
}  // namespace

MyAbout::MyAbout(QWidget* parent) : QWidget(parent), ui(new Ui::MyAbout) {
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    // The window itself paints no background; what is seen comes from the styled widgets inside
    // it.
    setAttribute(Qt::WA_TranslucentBackground);
    // Every menu click makes a new box: closing it must free it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(398, 303);
    setStyleSheet(QString::fromUtf8(kAboutStyle));

    connect(ui->pushButton_close, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->pushButton_affirm, &QPushButton::clicked, this, &QWidget::close);
    // The two bars can drive each other without looping, because setValue() emits valueChanged
    // only on a real change. If the text moves to 40, the side bar is set to 40 and sets the text
    // to 40 again, which emits nothing.
    QScrollBar* textBar = ui->textEdit->verticalScrollBar();
    connect(textBar, &QScrollBar::valueChanged, this, &MyAbout::slot_setValue);
    connect(textBar, &QScrollBar::rangeChanged, this, &MyAbout::slot_setRang);
    // The side bar moves the text too, as a scroll bar does.
    connect(ui->verticalScrollBar, &QScrollBar::valueChanged, textBar, &QScrollBar::setValue);
    connect(ui->pushButton_url, &QPushButton::clicked, this, &MyAbout::slot_RegisteredAccount);

    ui->label->setText(QStringLiteral("版本 %1").arg(QStringLiteral("1.0.1")));
    ui->label_2->setText(QStringLiteral("Kelvora 在线课堂 版权所有"));
    ui->label_3->setText(QStringLiteral("Copyright © Kelvora. All rights reserved."));
    const QUrl home = WebPage::address("HomePage");
    ui->pushButton_url->setText(home.toString());
    // Without a valid address the button stays visible but cannot be clicked.
    ui->pushButton_url->setEnabled(home.isValid());
    ui->textEdit->setHtml(QString::fromUtf8(kDescription));
    // Copies the range as it stands after the text is set, so the side bar is right even if no
    // rangeChanged follows.
    slot_setRang(textBar->minimum(), textBar->maximum());
}

MyAbout::~MyAbout() { delete ui; }

void MyAbout::slot_setValue(int value) { ui->verticalScrollBar->setValue(value); }

// QScrollBar clamps its value to the new range, so a shrinking text also pulls the side bar back.
void MyAbout::slot_setRang(int min, int max) { ui->verticalScrollBar->setRange(min, max); }

void MyAbout::slot_RegisteredAccount() { WebPage::open("HomePage"); }

void MyAbout::mousePressEvent(QMouseEvent* event) {
    dragX = event->globalX();
    dragY = event->globalY();
}

void MyAbout::dragTo(const QPoint& globalPos) {
    // Moves by the step since the last event. With the window at x 100 and the pointer going from
    // 300 to 310, it lands at 110. The stored position must then become 310, or the next event
    // would add the same 10 pixels again.
    move(x() + globalPos.x() - dragX, y() + globalPos.y() - dragY);
    dragX = globalPos.x();
    dragY = globalPos.y();
}

void MyAbout::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::NoButton) dragTo(event->globalPos());
}

// Covers any distance since the last move event; if there was none, the step is zero.
void MyAbout::mouseReleaseEvent(QMouseEvent* event) { dragTo(event->globalPos()); }
