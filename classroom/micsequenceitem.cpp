/*
 * Shows one queue entry as a name, a status text and a microphone hint, and recolours it while the
 * mouse is over it. The labels hold the shown state: the name and status getters read back what
 * the setters wrote. The state methods overwrite one another's text, so the latest call decides
 * what is seen, while the connecting flag is kept apart from it. Hovering changes only style
 * sheets, never the text or the flag.
 */
#include "micsequenceitem.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>

namespace {
constexpr int kWidth = 253;
constexpr int kHeight = 30;
const char kHintDefault[] = "image:url(:/ClassRoom/Resources/ClassRoom/onWheat_default.png);";
const char kHintHover[] = "image:url(:/ClassRoom/Resources/ClassRoom/onWheat_hover.png);";

// Makes a new item per call, because a layout takes ownership of each spacer it is given.
QSpacerItem* Spacer(QSizePolicy::Policy policy = QSizePolicy::Expanding) {
    return new QSpacerItem(10, 20, policy, QSizePolicy::Minimum);
}
}  // namespace

MicSequenceItem::MicSequenceItem(QWidget* parent) : QWidget(parent) {
    setObjectName("MicSequenceItem");
    setFixedSize(kWidth, kHeight);
    // A QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_widget = new QWidget(this);
    m_widget->setObjectName("widget");
    m_widget->setFixedSize(kWidth, kHeight);
    grid->addWidget(m_widget, 0, 0);

    auto* row = new QHBoxLayout(m_widget);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    m_numAndName = new QLabel(m_widget);
    m_numAndName->setObjectName("label_numAndName");
    m_numAndName->setMinimumWidth(120);
    m_numAndName->setTextFormat(Qt::PlainText);
    m_volNum = new QLabel(m_widget);
    m_volNum->setObjectName("label_volNum");
    m_volNum->setMinimumWidth(70);
    m_volNum->setMaximumHeight(kHeight);
    m_hint = new QLabel(m_widget);
    m_hint->setObjectName("label_hint");
    m_hint->setFixedSize(30, 30);
    m_hint->setStyleSheet(kHintDefault);
    // Names line up whatever the status shows.
    row->addItem(Spacer(QSizePolicy::Fixed));
    row->addWidget(m_numAndName);
    row->addItem(Spacer());
    row->addWidget(m_volNum);
    row->addItem(Spacer());
    row->addWidget(m_hint);
    row->addItem(Spacer());

    m_volNum->clear();
    m_hint->hide();
    setStyleSheet(
        "#MicSequenceItem{border-radius:0px;background:transparent;}"
        "QLabel{font:12px \"微软雅黑\";color:#000000;}");
    applyLook(false);
}

void MicSequenceItem::setName(const QString& name) { m_numAndName->setText(name); }
QString MicSequenceItem::name() const { return m_numAndName->text(); }
QString MicSequenceItem::statusText() const { return m_volNum->text(); }
// Asks whether the hint was hidden explicitly, so the answer also holds while the row itself is
// not on screen yet; isVisible() would be false then.
bool MicSequenceItem::isHintShown() const { return !m_hint->isHidden(); }

// Turning it off clears the flag and hides the hint but leaves the last status text standing.
void MicSequenceItem::connecting(bool on) {
    m_connecting = on;
    if (on) m_volNum->setText(QString::fromUtf8(" 正在连接中..."));
    m_hint->hide();
}

void MicSequenceItem::succeeded() {
    m_volNum->setText(QString::fromUtf8(" 连麦中..."));
    m_hint->show();
}

void MicSequenceItem::failed() {
    m_volNum->setText(QString::fromUtf8(" 连麦失败..."));
    m_hint->hide();
}

void MicSequenceItem::enterEvent(QEvent* event) {
    applyLook(true);
    QWidget::enterEvent(event);
}

void MicSequenceItem::leaveEvent(QEvent* event) {
    applyLook(false);
    QWidget::leaveEvent(event);
}

// The inner widget's sheet is nearer to the labels than the row's own, so its label colour wins
// over the black set in the constructor.
void MicSequenceItem::applyLook(bool hovered) {
    m_widget->setStyleSheet(hovered ? "QWidget#widget{background-color:#3887f0;}"
                                      "QLabel{font:12px \"微软雅黑\";color:#ffffff;background:transparent;}"
                                    : "QWidget#widget{background:transparent;}"
                                      "QLabel{font:12px \"微软雅黑\";color:#404345;background:transparent;}");
    if (!m_hint->isHidden()) m_hint->setStyleSheet(hovered ? kHintHover : kHintDefault);
}
