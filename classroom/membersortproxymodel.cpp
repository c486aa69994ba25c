#include "membersortproxymodel.h"

#include "memberlistitemmodel.h"

MemberSortProxyModel::MemberSortProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(MemberListItemModel::TypeRole);
    setDynamicSortFilter(true);
    sort(0, Qt::DescendingOrder);
}
