#pragma once

#include <QJsonObject>

#include <cstdint>
#include <string>

namespace nim {

// Fields of a name card that were set; an update sends only these.
enum UserNameCardValueKey : unsigned {
    kUserNameCardKeyNone = 0,
    kUserNameCardKeyName = 1,
    kUserNameCardKeyIconUrl = 1 << 1,
    kUserNameCardKeySignature = 1 << 2,
    kUserNameCardKeyGender = 1 << 3,
    kUserNameCardKeyEmail = 1 << 4,
    kUserNameCardKeyBirthday = 1 << 5,
    kUserNameCardKeyMobile = 1 << 6,
    kUserNameCardKeyEx = 1 << 7,
    kUserNameCardKeyAll = (1 << 8) - 1,
};

// A user's IM name card. Gender: 0 not given, 1 male, 2 female.
class UserNameCard {
public:
    UserNameCard() = default;
    explicit UserNameCard(const std::string& accid) : m_accid(accid) {}

    void SetAccId(const std::string& accid) { m_accid = accid; }
    std::string GetAccId() const { return m_accid; }
    void SetName(const std::string& name);
    std::string GetName() const { return m_name; }
    void SetIconUrl(const std::string& url);
    std::string GetIconUrl() const { return m_iconUrl; }
    void SetSignature(const std::string& signature);
    std::string GetSignature() const { return m_signature; }
    void SetGender(int gender);
    int GetGender() const { return m_gender; }
    void SetEmail(const std::string& email);
    std::string GetEmail() const { return m_email; }
    void SetBirth(const std::string& birth);
    std::string GetBirth() const { return m_birth; }
    void SetMobile(const std::string& mobile);
    std::string GetMobile() const { return m_mobile; }
    // Free-form extension text.
    void SetExpand(const std::string& expand);
    std::string GetExpand() const { return m_expand; }
    int64_t GetCreateTimetag() const { return m_createTimetag; }
    int64_t GetUpdateTimetag() const { return m_updateTimetag; }

    bool ExistValue(UserNameCardValueKey key) const { return (m_valueFlags & key) != 0; }

    // The account and the set fields, as the IM service speaks them.
    QJsonObject ToJson() const;
    // Fields of the wrong kind are left unset.
    static UserNameCard FromJson(const QJsonObject& json);

private:
    std::string m_accid;
    std::string m_name;
    std::string m_iconUrl;
    std::string m_signature;
    int m_gender = 0;
    std::string m_email;
    std::string m_birth;
    std::string m_mobile;
    std::string m_expand;
    int64_t m_createTimetag = 0;
    int64_t m_updateTimetag = 0;
    unsigned m_valueFlags = kUserNameCardKeyNone;
};

}  // namespace nim
