#pragma once

#include <QString>
#include <QtGlobal>

struct LoginVerifyResult;

// The logged-in user's profile. The login window fills it from the user centre's answer and the version
// file; written and read on the GUI thread only.
class User {
public:
    User();

    // From the user centre's answer to a successful login check.
    void fillFromLogin(const LoginVerifyResult& result);
    // After an avatar upload.
    void setIcon(const QString& url);

    qint64 userId = 0;
    QString account;
    QString userIdText;  // the user id in decimal; also the user's IM account
    QString nick;
    QString icon;  // avatar URL
    QString email;
    QString phone;
    QString signature;
    QString birthday;
    QString sex;    // "m", "f" or "unknow"
    QString token;  // the user centre's session token: never logged
    QString qq;
    QString clientVersion;
};
