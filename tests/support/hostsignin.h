#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include "devservice.h"
#include "signedin.h"
#include "signins.h"

// Opens a sign-in of the user on the thread of the host that runs `service`, as a passed check at its
// user centre would, for suites whose host runs none: the token (kept for SignedInToken too). A newer
// sign-in of the user ends this one. Suites using it link the local services.
inline QString SignInOnHost(QObject* service, qint64 userId, const QString& account = QString()) {
    QString token;
    QMetaObject::invokeMethod(
        service,
        [&] {
            token = QString::fromLatin1(
                SignIns::onThisThread().signIn(userId, account.isEmpty() ? QString::number(userId) : account));
        },
        Qt::BlockingQueuedConnection);
    RememberSignIn(QString::number(userId), token);
    return token;
}

// The token this process holds for the user, or a new sign-in on the host when it holds none.
inline QString HostToken(QObject* service, const QString& userId) {
    const QString held = SignedInToken(userId);
    return held.isEmpty() ? SignInOnHost(service, userId.toLongLong()) : held;
}
