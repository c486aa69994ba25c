#include "contactrow.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "addfriend.h"
#include "recpictoround.h"
#include "textcuts.h"

namespace {
constexpr int kNameFrom = 8, kNameKeep = 8;
constexpr int kSignatureFrom = 12, kSignatureKeep = 10;
}  // namespace

QMenu* makeRowMenu() {
    auto* menu = new QMenu;
    const QString tabs(10, '\t');
    menu->setStyleSheet(
        QStringList{"QMenu{border-width:1px; border-radius:2px;background:#fdfdfd;}",
                    "QMenu::item{padding: 0px 25px 0px 20px;border:none;color:#000000;}",
                    "QMenu::item::disabled{padding: 0px 25px 0px 20px;border:none;color:#a0a0a0;}",
                    "QMenu::item:selected{border-color:none;background:#1a6fe3;color:#ffffff;}"}
            .join(tabs));
    menu->setAttribute(Qt::WA_TranslucentBackground);
    return menu;
}

ContactRow::ContactRow(const UserInfo& info, bool sessionRow, QWidget* parent)
    : QWidget(parent), m_info(info) {
    setAttribute(Qt::WA_StyledBackground);
    if (sessionRow)
        setFixedSize(320, 60);
    else {
        resize(320, 60);
        setMinimumSize(297, 35);
        setMaximumSize(320, 60);
    }
    auto* grid = new QGridLayout(this);
    grid->setObjectName("gridLayout");
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(this);
    body->setObjectName("widget_iem");
    if (sessionRow)
        body->setFixedSize(320, 60);
    else {
        body->setMinimumSize(320, 0);
        body->setMaximumHeight(60);
    }
    grid->addWidget(body, 0, 0);
    auto* row = new QHBoxLayout(body);
    row->setObjectName("horizontalLayout");
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(25);
    m_icon = new RecPicToRound(body);
    m_icon->setObjectName("label_icon");
    m_icon->setFixedSize(44, 44);
    row->addWidget(m_icon);
    row->addSpacing(10);
    auto* texts = new QWidget(body);
    texts->setObjectName("widget_2");
    texts->setMinimumSize(200, 60);
    auto* column = new QVBoxLayout(texts);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    // Names and signatures are a peer's text: shown as typed, never as markup.
    m_nick = new QLabel(texts);
    m_nick->setObjectName("label_nick");
    m_nick->setTextFormat(Qt::PlainText);
    m_nick->setMinimumSize(200, 20);
    m_nick->setMaximumHeight(20);
    m_signature = new QLabel(texts);
    m_signature->setObjectName("label_signature");
    m_signature->setTextFormat(Qt::PlainText);
    m_signature->setMinimumSize(200, 20);
    m_signature->setMaximumHeight(20);
    column->addWidget(m_nick);
    column->addWidget(m_signature);
    row->addWidget(texts);
    m_unread = new QCheckBox(body);
    m_unread->setObjectName("checkBox");
    if (sessionRow)
        m_unread->setFixedSize(20, 20);
    else
        m_unread->setMaximumWidth(20);
    row->addWidget(m_unread);
    // Fonts and colours without style sheets: a sheet costs a style pass over every part of every row,
    // and a card answer or a search makes hundreds of rows at once.
    QFont nickFont(QStringLiteral("微软雅黑"));
    nickFont.setPixelSize(18);
    m_nick->setFont(nickFont);
    QPalette nickColour = m_nick->palette();
    nickColour.setColor(QPalette::WindowText, QColor(sessionRow ? "#383b3d" : "#000000"));
    m_nick->setPalette(nickColour);
    QFont signatureFont(QStringLiteral("微软雅黑"));
    signatureFont.setPixelSize(12);
    m_signature->setFont(signatureFont);
    QPalette signatureColour = m_signature->palette();
    signatureColour.setColor(QPalette::WindowText, sessionRow ? QColor(138, 138, 138) : QColor("#7c7c7c"));
    m_signature->setPalette(signatureColour);
    m_icon->setHeadImagePath(QStringLiteral(":/OverallControl/Resources/OverallControl/touxiang.png"));
    m_unread->setStyleSheet(
        "QCheckBox::indicator{width:14px;height:12px;}"
        "QCheckBox::indicator:unchecked{image:url(:/ClassHall/Resources/ClassHall/Collection_Y_defalut.png);}"
        "QCheckBox::indicator:checked{image:url(:/BulidGroup/Resources/BuildGroup/red_dot.png);}");

    showRecord();
}

ContactRow::~ContactRow() = default;

void ContactRow::showRecord() {
    bool cut = false;
    m_nick->setText(cutText(m_info.displayName(), kNameFrom, kNameKeep, &cut));
    m_nick->setToolTip(cut ? plainToolTip(m_info.displayName()) : QString());
    showSignature();
    m_icon->setHeadImage(m_info.icon, false);
}

void ContactRow::showSignature() {
    bool cut = false;
    m_signature->setText(cutText(m_info.signature, kSignatureFrom, kSignatureKeep, &cut));
    m_signature->setToolTip(cut ? plainToolTip(m_info.signature) : QString());
}

bool ContactRow::unreadMarked() const { return m_unread->isChecked(); }

void ContactRow::slot_sendMsg() { emit signal_chatForm(m_info); }
void ContactRow::slot_deleteFriend() { emit signal_deleteFriendItem(m_info); }
void ContactRow::slot_deleteFromList() { emit signal_deleteFromList(m_info); }

void ContactRow::slot_changeRemrk(UserInfo& friendinfo, QString remark) {
    Q_UNUSED(friendinfo);
    m_info.alias = remark;
    if (remark.isEmpty()) {
        m_nick->setText(m_info.nick);
        return;
    }
    bool cut = false;
    m_nick->setText(cutText(remark, kNameFrom, kNameKeep, &cut));
    if (cut) m_nick->setToolTip(plainToolTip(remark));
}

void ContactRow::slot_addFriend() {
    // The row may be replaced while the dialog runs: the dialog is ours alone and nothing else is touched.
    auto* dialog = new AddFriend(nullptr);
    dialog->setTargetName(m_info.nick);
    dialog->setTargetAccid(m_info.accid);
    dialog->exec();
    delete dialog;
}

void ContactRow::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_UNUSED(event);
    if (m_unread->isChecked()) m_unread->setChecked(false);
    emit signal_chatForm(m_info);
}

void ContactRow::enterEvent(QEvent* event) {
    Q_UNUSED(event);
    setStyleSheet(QStringLiteral("background:%1;").arg("#e2e2e2"));
}

void ContactRow::leaveEvent(QEvent* event) {
    Q_UNUSED(event);
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void ContactRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeRowMenu();
    // Entries by relation; anything else gets none.
    if (m_info.relation == 1) {
        connect(menu->addAction(QStringLiteral("发送消息")), &QAction::triggered, this,
                &ContactRow::slot_sendMsg);
        connect(menu->addAction(QStringLiteral("删除好友")), &QAction::triggered, this,
                &ContactRow::slot_deleteFriend);
        addFriendEntry(menu);
    } else if (m_info.relation == 2) {
        connect(menu->addAction(QStringLiteral("加为好友")), &QAction::triggered, this,
                &ContactRow::slot_addFriend);
        connect(menu->addAction(QStringLiteral("发送消息")), &QAction::triggered, this,
                &ContactRow::slot_sendMsg);
        connect(menu->addAction(QStringLiteral("从列表中删除")), &QAction::triggered, this,
                &ContactRow::slot_deleteFromList);
    }
    menu->exec(event->globalPos());
    delete menu;
}
