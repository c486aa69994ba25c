/*
 * Builds one contact's row from its UserInfo and turns double clicks and menu choices into
 * signals. The constructor collects the form's widgets into members and ends in showRecord, which
 * fills them from m_info; a later change writes m_info first and then the labels. contextMenuEvent
 * chooses its entries by m_info.relation and lets the subclass add one to a friend's menu. The
 * signals take the record by value, so a receiver's copy outlives the row.
 */
#include "contactrow.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include "addfriend.h"
#include "recpictoround.h"
#include "textcuts.h"
#include "ui_contactrow.h"

namespace {
constexpr int kRowNameFrom = 8, kRowNameKeep = 8;
constexpr int kSignatureFrom = 12, kSignatureKeep = 10;
}  // namespace

// The menu has no parent, so the caller owns it and has to delete it, as contextMenuEvent does
// after exec().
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
    : QWidget(parent), ui(new Ui::ContactRow), m_info(info) {
    // Named before setupUi, which gives the form's own name only to a widget that has none yet.
    setObjectName(sessionRow ? "SessionItem" : "FriendsItem");
    ui->setupUi(this);
    // A QWidget subclass paints a style sheet background only with this attribute; the hover
    // colour of enterEvent depends on it.
    setAttribute(Qt::WA_StyledBackground);
    // The form is a friend row's; a session row is of fixed size.
    if (sessionRow) {
        setFixedSize(320, 60);
        ui->widget_iem->setFixedSize(320, 60);
        ui->checkBox->setFixedSize(20, 20);
    }
    m_icon = ui->label_icon;
    m_nick = ui->label_nick;
    m_signature = ui->label_signature;
    m_unread = ui->checkBox;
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
    // Comes last because it writes through the widget members set above; the placeholder avatar is
    // already in place by then.
    showRecord();
}

ContactRow::~ContactRow() { delete ui; }

void ContactRow::showRecord() {
    bool cut = false;
    m_nick->setText(cutText(m_info.displayName(), kRowNameFrom, kRowNameKeep, &cut));
    // An uncut name clears the tip, so a row refilled with a shorter name does not keep the tip of
    // the one before.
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

// Works on the row's own record and ignores `friendinfo`. Signature and avatar do not depend on
// the remark and stay as they are.
void ContactRow::slot_changeRemrk(UserInfo& friendinfo, QString remark) {
    Q_UNUSED(friendinfo);
    m_info.alias = remark;
    // A shorter remark, or none, must not keep the last one's tool tip.
    if (remark.isEmpty()) {
        m_nick->setText(m_info.nick);
        m_nick->setToolTip(QString());
        return;
    }
    bool cut = false;
    m_nick->setText(cutText(remark, kRowNameFrom, kRowNameKeep, &cut));
    m_nick->setToolTip(cut ? plainToolTip(remark) : QString());
}

// Without a parent the dialog is not destroyed along with the row, and the final delete goes
// through the local pointer instead of a member.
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
    // The marker is cleared before the signal, since the receiver may delete the row.
    if (m_unread->isChecked()) m_unread->setChecked(false);
    emit signal_chatForm(m_info);
}

void ContactRow::enterEvent(QEvent* event) {
    Q_UNUSED(event);
    // A sheet without a selector also applies to the child widgets, so the labels change colour
    // together with the row.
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
    // Blocks until the menu closes, and the chosen entry's slot runs before it returns. That slot
    // may have led to the row's deletion, so afterwards only the local `menu` is used.
    menu->exec(event->globalPos());
    delete menu;
}
