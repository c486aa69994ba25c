/*
 * Filters friends and classes by a typed text with plain substring tests, and builds the label of
 * a friend's row.
 */
#include "friendsearch.h"

namespace FriendSearch {

bool isSearchText(const QString& text) {
    // The placeholder is recognised by exact comparison, so this text must stay equal to the one
    // the search box shows.
    return !text.isEmpty() && text != QStringLiteral("搜索：课程、教室");
}

// An empty text is contained in every string and would return all friends, hence isSearchText()
// first.
QList<UserInfo> friends(const QString& text, const QMap<std::string, UserInfo>& all) {
    QList<UserInfo> found;
    for (const UserInfo& u : all)
        if (u.accid.contains(text, Qt::CaseInsensitive) || u.nick.contains(text, Qt::CaseInsensitive) ||
            u.alias.contains(text, Qt::CaseInsensitive))
            found.append(u);
    return found;
}

// The id is matched as decimal text: "20" finds class 1203.
QList<zq_mainform::ClassItemInfo> classes(const QString& text, const QList<zq_mainform::ClassItemInfo>& all) {
    QList<zq_mainform::ClassItemInfo> found;
    for (const zq_mainform::ClassItemInfo& c : all)
        if (c.CourseName.contains(text, Qt::CaseInsensitive) ||
            QString::number(c.ClassID).contains(text, Qt::CaseInsensitive))
            found.append(c);
    return found;
}

QString rowName(const UserInfo& u) { return (u.alias.isEmpty() ? u.nick : u.alias) + "(" + u.accid + ")"; }

}  // namespace FriendSearch
