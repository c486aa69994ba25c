/*
 * Turns a name card into a UserInfo, then looks the same account id up in the friend cache; a hit
 * sets relation 1 and copies the alias, a miss sets 2 and leaves the alias unset.
 */
#include "contactcard.h"

#include "friendmodule.h"

UserInfo contactFromCard(const nim::UserNameCard& card) {
    UserInfo u;
    u.accid = QString::fromStdString(card.GetAccId());
    u.icon = QString::fromStdString(card.GetIconUrl());
    u.nick = QString::fromStdString(card.GetName());
    u.signature = QString::fromStdString(card.GetSignature());
    u.email = QString::fromStdString(card.GetEmail());
    u.gender = card.GetGender();
    const auto profile = FriendModule::FindCachedFriend(card.GetAccId());
    u.relation = profile ? 1 : 2;
    if (profile) u.alias = QString::fromStdString(profile->GetAlias());
    return u;
}
