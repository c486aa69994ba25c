#pragma once

#include <QString>
#include <cstdint>

// An instant-messaging contact as the windows pass it around; `accid` is its key everywhere.
struct UserInfo {
    QString icon;       // avatar URL
    QString nick;       // name on the contact's IM name card
    QString signature;  // personal signature
    QString accid;      // IM account id (the decimal user id text)
    QString alias;      // remark the user gave this friend; may be empty
    QString email;      // e-mail address
    QString spare;      // no producer fills it
    // Records built from search results or classroom members carry no relation: such a contact is
    // not known as a friend, so it counts as a stranger until the friend list says otherwise.
    int32_t relation = 2;  // 1 friend, 2 stranger
    int32_t gender = 0;    // 1 male, 2 female, anything else not given

    // The name shown for the contact: the remark when there is one.
    QString displayName() const { return alias.isEmpty() ? nick : alias; }
};
