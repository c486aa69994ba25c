/*
 * Checks, converts and encodes profile values without touching any widget. The two error checks
 * test for emptiness first and hand back a hint, an empty string meaning the value passes. The
 * gender lookups map between numeric codes, the record's letters and the form's items. Both
 * encoders finish with UrlEscape, which rewrites the string it is given in place.
 */
#include "profilerules.h"

#include <QRegularExpression>

#include <string>

#include "httpclient.h"

namespace ProfileRules {

namespace {
constexpr int kShortestNick = 2;
constexpr int kLongestNick = 15;
constexpr int kHeadNameKeep = 13;

std::string escaped(const QString& value) {
    std::string text = value.toUtf8().toStdString();
    UrlEscape(text);
    return text;
}
}  // namespace

QString nickError(const QString& nick) {
    // Lengths are counted in UTF-16 units, so 2 to 15 inclusive pass and a character outside the
    // basic plane counts as two.
    if (nick.isEmpty()) return QStringLiteral("昵称不能为空!");
    if (nick.size() < kShortestNick) return QStringLiteral("昵称不能小于2字节!");
    if (nick.size() > kLongestNick) return QStringLiteral("昵称不能大于15字节!");
    return QString();
}

QString emailError(const QString& email) {
    if (email.isEmpty()) return QStringLiteral("邮箱不能为空!");
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9A-Za-z\\-_\\.]+)@([0-9a-zA-Z]+\\.[a-zA-Z]{2,3}(\\.[a-zA-Z]{2})?)")));
    if (!pattern.match(email).hasMatch()) return QStringLiteral("请输入正确的邮箱格式!");
    return QString();
}

QString genderCode(const QString& sexItem) {
    if (sexItem == QStringLiteral("男")) return QStringLiteral("1");
    if (sexItem == QStringLiteral("女")) return QStringLiteral("2");
    return QStringLiteral("0");
}

Sex sexOfGender(int gender) {
    switch (gender) {
        case 1:
            return {QStringLiteral("男"), QStringLiteral("m")};
        case 2:
            return {QStringLiteral("女"), QStringLiteral("f")};
        case 0:
            return {QStringLiteral("保密"), QStringLiteral("unknow")};
        // An unknown code shows the same item as 0, but its empty userSex lets a caller tell the
        // two apart.
        default:
            return {QStringLiteral("保密"), QString()};
    }
}

QString itemOfUserSex(const QString& sex) {
    if (sex == "m") return QStringLiteral("男");
    if (sex == "f") return QStringLiteral("女");
    if (sex == "unknow") return QStringLiteral("保密");
    return QString();
}

QString itemOfContactGender(int gender) {
    switch (gender) {
        case 1:
            return QStringLiteral("男");
        case 2:
            return QStringLiteral("女");
        case 0:
            return QStringLiteral("保密");
        default:
            return QString();
    }
}

bool headNameIsCut(const QString& name) { return name.size() > kHeadNameKeep; }

QString headName(const QString& name) {
    // A 14-character name comes out as 13 characters plus the dots, 16 in all.
    return headNameIsCut(name) ? name.left(kHeadNameKeep) + QStringLiteral("...") : name;
}

QString remarkText(const QString& plain) {
    QString text = plain;
    text.remove('\t');
    return text;
}

std::string profileFields(const QString& signature, const QString& nick, const QString& gender,
                          const QString& email) {
    // The text begins with "&", so it continues an existing parameter list. Values are escaped one
    // by one, leaving the literal "&" and "=" as separators.
    return "&signature=" + escaped(signature.isEmpty() ? QStringLiteral(" ") : signature) +
           "&nick=" + escaped(nick) + "&gender=" + escaped(gender) + "&email=" + escaped(email);
}

QByteArray uploadText(const QByteArray& picture) {
    // Base64 can contain "+" and "/", which is why escaping follows it. A single byte "M" encodes
    // to "TQ" here.
    std::string text = picture.toBase64(QByteArray::OmitTrailingEquals).toStdString();
    UrlEscape(text);
    return QByteArray::fromStdString(text);
}

}  // namespace ProfileRules
