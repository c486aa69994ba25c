/*
 * Draws a member row entirely from the model's roles, back to front: background, avatar, type
 * mark, name and muted mark. The name's width depends on whether the muted mark is shown, so that
 * is settled before any text is drawn.
 */
#include "memberdelegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include "memberlistitemmodel.h"
#include "memberrules.h"

void MemberDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const QRect r = option.rect;
    const int x0 = r.left();
    const int y0 = r.top();
    // The view uses one painter for many rows; without save and restore this row's font and pen
    // would leak into the next.
    painter->save();
    if (option.state & QStyle::State_HasFocus) painter->fillRect(r, QColor("#e8e8e8"));
    // Painted after the focus colour, so a row with both states shows the hover colour.
    if (option.state & QStyle::State_MouseOver) painter->fillRect(r, QColor("#f2f2f2"));

    const QPixmap avatar = index.data(MemberListItemModel::AvatarRole).value<QPixmap>();
    if (!avatar.isNull())
        painter->drawPixmap(x0 + 15, y0 + 8,
                            avatar.scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const int type = index.data(MemberListItemModel::TypeRole).toInt();
    const char* typeMark = type == 1   ? ":/ClassRoom/Resources/ClassRoom/blue_T_shirt.png"
                           : type == 2 ? ":/ClassRoom/Resources/ClassRoom/red_T_shirt.png"
                                       : nullptr;
    // Placed over the avatar's lower right corner: the avatar covers x 15 to 40 and y 8 to 33, the
    // mark starts at 30, 20.
    if (typeMark) painter->drawPixmap(x0 + 30, y0 + 20, QPixmap(typeMark));

    // The muted mark takes the row's last 45 pixels; the name stops short of it.
    const bool muted = index.data(MemberListItemModel::MutedRole).toBool();
    // For a row 200 wide starting at 0, right() is 199, so the mark covers 155 to 199. The name
    // then runs from 50 to 151, which is 102 pixels.
    const QRect mark(r.right() - x0 - 44, r.top(), 45, r.height());
    QRect name = r.adjusted(50, 0, 0, 0);
    if (muted) name.setRight(mark.left() - 4);
    const QFont font = MemberRules::rowFont();
    painter->setFont(font);
    painter->setPen(QColor("#404345"));
    const QString text = index.data(MemberListItemModel::DisplayTextRole).toString();
    // The model's text was shortened without knowing the row's real width, so it is elided again
    // here.
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, name.width()));
    if (muted) {
        QFont small = font;
        small.setPointSize(9);
        painter->setFont(small);
        painter->setPen(QColor("#ff5300"));
        painter->drawText(mark, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("已禁言"));
    }
    painter->restore();
}

QSize MemberDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), 40);
}
