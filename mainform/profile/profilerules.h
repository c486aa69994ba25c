#pragma once

#include <QByteArray>
#include <QString>

// The personal-data window's and the avatar editor's rules, apart from their widgets.
namespace ProfileRules {

// Largest avatar file accepted: anything of 1 MiB or more is refused.
constexpr qint64 kMaxAvatarBytes = 1048575;

// The hint for a nick that may not be saved, or an empty string.
QString nickError(const QString& nick);
// The hint for an e-mail address that may not be saved, or an empty string.
QString emailError(const QString& email);

// The user centre's gender code for a sex item of the form: "1" 男, "2" 女, else "0".
QString genderCode(const QString& sexItem);
// A gender code the user centre returned: the item to show and the user record's sex.
struct Sex {
    QString item;
    QString userSex;
};
Sex sexOfGender(int gender);
// The item for the user record's sex ("m", "f", "unknow"); empty for any other value.
QString itemOfUserSex(const QString& sex);
// The item for a contact's gender code (1, 2, 0); empty for any other value.
QString itemOfContactGender(int gender);

// The header's name: up to 13 characters, longer names cut with "...".
QString headName(const QString& name);
bool headNameIsCut(const QString& name);

// A remark as it is kept: the editor's plain text without tabs.
QString remarkText(const QString& plain);

// The profile change's fields, each value UTF-8 and URL-escaped; an empty signature goes as " ".
std::string profileFields(const QString& signature, const QString& nick, const QString& gender,
                          const QString& email);
// The avatar's upload text: Base64 without the trailing "=", URL-escaped.
QByteArray uploadText(const QByteArray& picture);

}  // namespace ProfileRules
