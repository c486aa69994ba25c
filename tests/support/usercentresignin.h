#pragma once

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

#include "signedin.h"

// A login check at the user centre at `base` (service.ini's UserCentreUrl), as a client makes it before
// anything else, without the client's libraries: the reply's body, empty without one.
inline QJsonObject UserCentreCheck(const QString& base, const QString& account, const QString& password) {
    const QUrl url(base);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    if (!socket.waitForConnected(5000)) return {};
    const QByteArray digest = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5)
                                  .toBase64(QByteArray::OmitTrailingEquals);
    socket.write("GET /vodrin/api/userLogin/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
                 ".htmls?account=" + account.toUtf8().toPercentEncoding() + "&passwd=" +
                 digest.toPercentEncoding() + " HTTP/1.1\r\nHost: " + url.host().toLatin1() + "\r\n\r\n");
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 15000)
        if (socket.waitForReadyRead(100)) reply += socket.readAll();
    reply += socket.readAll();
    return QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
}

// The same check: the token of the sign-in it opens (kept for SignedInToken under the user id the reply
// names), empty when refused.
inline QString UserCentreSignIn(const QString& base, const QString& account, const QString& password) {
    const QJsonObject body = UserCentreCheck(base, account, password);
    const QString token = body.value("token").toString();
    const qint64 user =
        body.value("data").toObject().value("userDetail").toObject().value("userId").toVariant().toLongLong();
    if (body.value("status").toInt(-1) != 0 || token.isEmpty()) return {};
    RememberSignIn(QString::number(user), token);
    return token;
}
