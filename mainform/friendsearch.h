#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <string>

#include "classiteminfo.h"
#include "userinfo.h"

// The main window's search box: friends by account, nick or alias, classes by course name or class id,
// ignoring case.
namespace FriendSearch {

// The placeholder text is no search.
bool isSearchText(const QString& text);

// Friends in account order whose accid, nick or alias contains `text`.
QList<UserInfo> friends(const QString& text, const QMap<std::string, UserInfo>& all);
// Classes in class-id order whose course name or decimal id contains `text`.
QList<zq_mainform::ClassItemInfo> classes(const QString& text, const QList<zq_mainform::ClassItemInfo>& all);

// A friend's result row: "alias(accid)", or "nick(accid)" without an alias.
QString rowName(const UserInfo& u);

}  // namespace FriendSearch
