#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <optional>

#include "memberiteminfo.h"

// The members of the class chat room, in the order they were added, keyed by IM account.
class MemberListItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole,  // 256
        AvatarRole,             // 257
        DisplayTextRole,        // 258
        TypeRole,               // 259
        MutedRole,              // 260
        AccountRole,            // 261
        AvatarUrlRole,          // 262
    };

    explicit MemberListItemModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Avatar (257) and the service's muted mark (260).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Appends one member unless its account is listed already (the listed row keeps its values).
    void addMember(const MemberItemInfo& member);
    // A whole member answer with one reset: same rule and order as adding them one by one.
    void addMembers(const QList<MemberItemInfo>& members);
    void removeMember(const QString& account);
    void clear();
    std::optional<int> rowOfAccount(const QString& account) const;
    const MemberItemInfo* member(const QString& account) const;

    // The room-wide mute marks every row but confirmed staff; lifting it clears only those marks.
    void setRoomMuted(bool muted);
    // Confirms a listed member's type (service answer or teacher id).
    void confirmStaff(const QString& account);

private:
    void reindex();
    bool appendUnlisted(const MemberItemInfo& member);

    QList<MemberItemInfo> m_members;
    QHash<QString, int> m_rows;
};
