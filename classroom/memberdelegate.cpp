#include "memberdelegate.h"

#include <QPainter>
#include <QPixmap>

#include "memberlistitemmodel.h"
#include "memberrules.h"

void MemberDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const QRect r = option.rect;
    const int x0 = r.left();
    const int y0 = r.top();
    painter->save();
    if (option.state & QStyle::State_HasFocus) painter->fillRect(r, QColor("#e8e8e8"));
    if (option.state & QStyle::State_MouseOver) painter->fillRect(r, QColor("#f2f2f2"));

    const QPixmap avatar = index.data(MemberListItemModel::AvatarRole).value<QPixmap>();
    if (!avatar.isNull())
        painter->drawPixmap(x0 + 15, y0 + 8,
                            avatar.scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const int type = index.data(MemberListItemModel::TypeRole).toInt();
    const char* mark = type == 1   ? ":/ClassRoom/Resources/ClassRoom/blue_T_shirt.png"
                       : type == 2 ? ":/ClassRoom/Resources/ClassRoom/red_T_shirt.png"
                                   : nullptr;
    if (mark) painter->drawPixmap(x0 + 30, y0 + 20, QPixmap(mark));

    painter->setFont(MemberRules::rowFont());
    painter->setPen(QColor("#404345"));
    const QRect text = r.adjusted(50, 0, 0, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(MemberListItemModel::DisplayTextRole).toString());
    if (index.data(MemberListItemModel::MutedRole).toBool()) {
        const QRect muted(r.right() - x0 - 44, r.top(), 45, r.height());
        painter->drawText(muted, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("已禁言"));
    }
    painter->restore();
}

QSize MemberDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), 40);
}
