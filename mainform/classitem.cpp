/*
 * Draws one class card and reports a double click on it. setClassInfo() fills the labels and
 * stores the record that the double click later sends, so a card can be refilled without being
 * rebuilt. Hovering only changes the card's style sheet.
 */
#include "classitem.h"

#include "log.h"
#include "ui_classitem.h"

namespace {
constexpr int kLongTitle = 16;
constexpr int kShortTitle = 14;
}  // namespace

ClassItem::ClassItem(const zq_mainform::ClassItemInfo& info, QWidget* parent)
    : QWidget(parent), ui(new Ui::ClassItem) {
    ui->setupUi(this);
    // Must be read after setupUi() has set the form's style and before setClassInfo() can replace
    // it, or the default picture would be lost.
    m_defaultIconStyle = ui->label_icon->styleSheet();
    // The hover colour covers the whole card, not only its labels.
    setAttribute(Qt::WA_StyledBackground);
    ui->pushButton->hide();
    ui->label_time->hide();
    ui->label_onlineNum->hide();
    ui->checkBox->hide();
    ui->checkBox->setChecked(true);
    setClassInfo(info);
}

void ClassItem::setClassInfo(const zq_mainform::ClassItemInfo& info) {
    // A row refilled for a class without a picture shows the default one, not the last class's.
    if (info.icon.isEmpty()) ui->label_icon->setStyleSheet(m_defaultIconStyle);
    ui->label_icon->setHeadImage(info.icon);
    const QString title = info.CourseName + " " + info.ClassName + QStringLiteral("班");
    ui->label_courseName->setText(shownTitle(title));
    // Only a shortened title gets a tooltip; the empty string removes the one left by an earlier
    // class.
    ui->label_courseName->setToolTip(title.size() >= kLongTitle ? title : QString());
    // Stored with the labels so that a double click enters the class now shown, not the one the
    // card was built with.
    m_roomIdentify = info;
}

ClassItem::~ClassItem() { delete ui; }

QString ClassItem::shownTitle(const QString& title) {
    // A title of 15 characters stays whole; one of 16 keeps its first 14 and shows 17 with the
    // dots.
    if (title.size() >= kLongTitle) return title.left(kShortTitle) + "...";
    return title;
}

void ClassItem::setClassStatus(int unused, int status) {
    Q_UNUSED(unused);
    ui->label_onlineNum->hide();
    // Any status other than 1 just takes the badge away, so a card can go back and forth between
    // the two states.
    if (status == 1) {
        ui->label_time->hide();
        ui->pushButton->show();
    } else {
        ui->pushButton->hide();
    }
}

void ClassItem::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_UNUSED(event);
    LogWrite(LOG_DEBUG, "mouseDoubleClickEvent  ClassName：%s ClassID=%d",
             m_roomIdentify.CourseName.toLocal8Bit().constData(), m_roomIdentify.ClassID);
    emit signal_CheckInClassRoom(m_roomIdentify);
}

void ClassItem::enterEvent(QEvent* event) {
    Q_UNUSED(event);
    // Without a selector the rule also reaches the child widgets, so the labels change colour
    // along with the card.
    setStyleSheet(QStringLiteral("background:%1;").arg("#e2e2e2"));
}

void ClassItem::leaveEvent(QEvent* event) {
    Q_UNUSED(event);
    setStyleSheet(QStringLiteral("background:transparent;"));
}
