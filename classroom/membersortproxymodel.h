#pragma once

#include <QSortFilterProxyModel>

// The member list as shown: by member type, highest first (staff, creator, students); members of one type
// keep the order in which they were added.
class MemberSortProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit MemberSortProxyModel(QObject* parent = nullptr);
    // The shown row of an account; invalid when it is not listed.
    QModelIndex indexOfAccount(const QString& account) const;
};
