/*
 * Holds the profile's starting birthday and copies a login result into the profile, decoding its
 * UTF-8 text into QString. The birthday and the client version take no part in that copy, so they
 * keep their earlier values.
 */
#include "user.h"

#include "loginverifyresult.h"

User::User() : birthday(QStringLiteral("1991-11-27")) {}

void User::setIcon(const QString& url) { icon = url; }

void User::fillFromLogin(const LoginVerifyResult& result) {
    userId = result.userId;
    userIdText = QString::number(result.userId);
    account = QString::fromStdString(result.account);
    nick = QString::fromStdString(result.nick);
    email = QString::fromStdString(result.email);
    phone = QString::fromStdString(result.phone);
    signature = QString::fromStdString(result.mark);
    qq = QString::fromStdString(result.qq);
    sex = QString::fromStdString(result.sex);
    icon = QString::fromStdString(result.ico);
    token = QString::fromStdString(result.token);
}
