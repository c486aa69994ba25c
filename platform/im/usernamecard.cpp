/*
 * Converts a name card to and from the service's JSON and tracks in m_valueFlags which fields were
 * set. Each setter stores its value and adds its bit; ToJson() writes only flagged fields, and
 * FromJson() goes through the setters, so a field missing from the JSON stays unset.
 */
#include "usernamecard.h"

#include "wirevalue.h"

namespace nim {

// An empty name also sets the bit and is written as "", unlike a name that was never set.
void UserNameCard::SetName(const std::string& name) {
    m_name = name;
    m_valueFlags |= kUserNameCardKeyName;
}
void UserNameCard::SetIconUrl(const std::string& url) {
    m_iconUrl = url;
    m_valueFlags |= kUserNameCardKeyIconUrl;
}
void UserNameCard::SetSignature(const std::string& signature) {
    m_signature = signature;
    m_valueFlags |= kUserNameCardKeySignature;
}
// The number is stored without a range check.
void UserNameCard::SetGender(int gender) {
    m_gender = gender;
    m_valueFlags |= kUserNameCardKeyGender;
}
void UserNameCard::SetEmail(const std::string& email) {
    m_email = email;
    m_valueFlags |= kUserNameCardKeyEmail;
}
void UserNameCard::SetBirth(const std::string& birth) {
    m_birth = birth;
    m_valueFlags |= kUserNameCardKeyBirthday;
}
void UserNameCard::SetMobile(const std::string& mobile) {
    m_mobile = mobile;
    m_valueFlags |= kUserNameCardKeyMobile;
}
void UserNameCard::SetExpand(const std::string& expand) {
    m_expand = expand;
    m_valueFlags |= kUserNameCardKeyEx;
}

QJsonObject UserNameCard::ToJson() const {
    QJsonObject json;
    // The account id has no flag: it is written whenever it is not empty.
    if (!m_accid.empty()) json.insert("accid", QString::fromStdString(m_accid));
    // SetName("Ann") and SetGender(1) on a card without an account id give
    // {"name":"Ann","gender":1}. The JSON names must match those in FromJson().
    const auto text = [&](UserNameCardValueKey key, const char* name, const std::string& value) {
        if (ExistValue(key)) json.insert(name, QString::fromStdString(value));
    };
    text(kUserNameCardKeyName, "name", m_name);
    text(kUserNameCardKeyIconUrl, "icon", m_iconUrl);
    text(kUserNameCardKeySignature, "sign", m_signature);
    text(kUserNameCardKeyEmail, "email", m_email);
    text(kUserNameCardKeyBirthday, "birth", m_birth);
    text(kUserNameCardKeyMobile, "mobile", m_mobile);
    text(kUserNameCardKeyEx, "ex", m_expand);
    if (ExistValue(kUserNameCardKeyGender)) json.insert("gender", m_gender);
    return json;
}

UserNameCard UserNameCard::FromJson(const QJsonObject& json) {
    UserNameCard card(json.value("accid").toString().toStdString());
    // Only JSON strings count: null, a number or a missing key leaves the field and its flag
    // unset.
    const auto text = [&](const char* name, void (UserNameCard::*set)(const std::string&)) {
        const QJsonValue value = json.value(name);
        if (value.isString()) (card.*set)(value.toString().toStdString());
    };
    text("name", &UserNameCard::SetName);
    text("icon", &UserNameCard::SetIconUrl);
    text("sign", &UserNameCard::SetSignature);
    text("email", &UserNameCard::SetEmail);
    text("birth", &UserNameCard::SetBirth);
    text("mobile", &UserNameCard::SetMobile);
    text("ex", &UserNameCard::SetExpand);
    const QJsonValue gender = json.value("gender");
    // A gender sent as the string "1" is ignored.
    if (gender.isDouble()) card.SetGender(gender.toInt());
    // The two times have no flags and are not written by ToJson(), so they are lost when a card is
    // converted back.
    card.m_createTimetag = WireInt64(json.value("create_timetag"));
    card.m_updateTimetag = WireInt64(json.value("update_timetag"));
    return card;
}

}  // namespace nim
