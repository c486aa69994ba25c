/*
 * Sorts the member model's rows by its type role, descending, and re-sorts as they change.
 */
#include "membersortproxymodel.h"

#include "memberlistitemmodel.h"

MemberSortProxyModel::MemberSortProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(MemberListItemModel::TypeRole);
    setDynamicSortFilter(true);
    sort(0, Qt::DescendingOrder);
}

QModelIndex MemberSortProxyModel::indexOfAccount(const QString& account) const {
    auto* members = qobject_cast<MemberListItemModel*>(sourceModel());
    const auto row = members ? members->rowOfAccount(account) : std::nullopt;
    // Sorting moves rows, so the source row must be mapped before use.
    return row ? mapFromSource(members->index(*row)) : QModelIndex();
}
