/*
 * Hashes a password into text: 16 MD5 bytes make 24 Base64 characters, less two of padding.
 */
#include "passworddigest.h"

#include <QCryptographicHash>

std::string PasswordDigest(const QString& password) {
    QByteArray hash = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5);
    return hash.toBase64(QByteArray::OmitTrailingEquals).toStdString();
}
