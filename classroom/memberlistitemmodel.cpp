/*
 * Holds the member rows in a list and a hash from account to row number, so lookups by account
 * need no search. Each change to the list must leave the hash in step before the views are told
 * that the change is complete. Appending adds one entry, removing rebuilds the hash. The two mute
 * flags are stored apart and joined only when read.
 */
#include "memberlistitemmodel.h"

MemberListItemModel::MemberListItemModel(QObject* parent) : QAbstractListModel(parent) {}

int MemberListItemModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : m_members.size();
}

QVariant MemberListItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_members.size()) return QVariant();
    const MemberItemInfo& m = m_members.at(index.row());
    switch (role) {
        case IdRole:
            return m.id;
        case AvatarRole:
            return m.avatar;
        case DisplayTextRole:
            return m.displayText;
        case TypeRole:
            return m.type;
        case MutedRole:
            // Either cause shows the mark. A member muted alone and by the room stays marked when
            // the room mute is lifted.
            return m.muted || m.roomMuted;
        case AccountRole:
            return m.account;
        case AvatarUrlRole:
            return m.avatarUrl;
        default:
            return QVariant();
    }
}

// Writing MutedRole changes only the member's own flag, so writing false to a row under the
// room-wide mute still reads back as true.
bool MemberListItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (index.row() < 0 || index.column() < 0 || index.row() >= m_members.size()) return false;
    MemberItemInfo& m = m_members[index.row()];
    if (role == AvatarRole)
        m.avatar = value.value<QPixmap>();
    else if (role == MutedRole)
        m.muted = value.toBool();
    else
        return false;
    emit dataChanged(index, index, {role});
    return true;
}

// Sends no model signals, so callers must wrap it in an insert or a reset. The size before the
// append is the new row's number.
bool MemberListItemModel::appendUnlisted(const MemberItemInfo& member) {
    if (m_rows.contains(member.account)) return false;
    m_rows.insert(member.account, m_members.size());
    m_members.append(member);
    return true;
}

// One arrival or departure moves one row: a reset would make the sorted view redo every row.
void MemberListItemModel::addMember(const MemberItemInfo& member) {
    // Tested before the insert is announced: views told of a row that then is not added would no
    // longer match the model.
    if (m_rows.contains(member.account)) return;
    beginInsertRows(QModelIndex(), m_members.size(), m_members.size());
    appendUnlisted(member);
    endInsertRows();
}

void MemberListItemModel::addMembers(const QList<MemberItemInfo>& members) {
    beginResetModel();
    for (const MemberItemInfo& member : members) appendUnlisted(member);
    endResetModel();
}

void MemberListItemModel::removeMember(const QString& account) {
    const auto row = rowOfAccount(account);
    if (!row) return;
    beginRemoveRows(QModelIndex(), *row, *row);
    m_members.removeAt(*row);
    // Rows after the removed one have moved up by one. The hash is rebuilt before endRemoveRows(),
    // so whoever reacts to that signal finds correct rows.
    reindex();
    endRemoveRows();
}

void MemberListItemModel::clear() {
    beginResetModel();
    m_members.clear();
    m_rows.clear();
    endResetModel();
}

// An optional keeps row 0 apart from "not listed".
std::optional<int> MemberListItemModel::rowOfAccount(const QString& account) const {
    const auto it = m_rows.constFind(account);
    if (it == m_rows.constEnd()) return std::nullopt;
    return *it;
}

// The pointer leads into the list, so use it at once and do not keep it across a change to the
// members.
const MemberItemInfo* MemberListItemModel::member(const QString& account) const {
    const auto row = rowOfAccount(account);
    return row ? &m_members.at(*row) : nullptr;
}

void MemberListItemModel::setRoomMuted(bool muted) {
    if (m_members.isEmpty()) return;
    // With muted false the expression is false for every row, staff or not. Only rows already
    // listed are touched; one added later brings its own flag.
    for (MemberItemInfo& m : m_members) m.roomMuted = muted && !(m.staffConfirmed && m.type == 2);
    emit dataChanged(index(0), index(m_members.size() - 1), {MutedRole});
}

void MemberListItemModel::confirmStaff(const QString& account) {
    const auto row = rowOfAccount(account);
    if (!row) return;
    MemberItemInfo& m = m_members[*row];
    m.staffConfirmed = true;
    m.type = 2;
    m.roomMuted = false;
    // No roles are named, which tells views that anything in the row may have changed.
    emit dataChanged(index(*row), index(*row));
}

void MemberListItemModel::reindex() {
    m_rows.clear();
    for (int i = 0; i < m_members.size(); ++i) m_rows.insert(m_members.at(i).account, i);
}
