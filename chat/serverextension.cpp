/*
 * Packs an avatar URL and a signature into compact JSON and reads them back. The keys "icon" and
 * "signature" must stay the same in both functions.
 */
#include "serverextension.h"

#include <QJsonDocument>
#include <QJsonObject>

std::string makeServerExtension(const QString& icon, const QString& signature) {
    QJsonObject ext;
    ext.insert("icon", icon);
    ext.insert("signature", signature);
    return QJsonDocument(ext).toJson(QJsonDocument::Compact).toStdString();
}

bool readServerExtension(const std::string& json, QString* icon, QString* signature) {
    // Cleared before parsing, so a refused text leaves no earlier values behind. Neither pointer
    // may be null.
    icon->clear();
    signature->clear();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    if (!doc.isObject()) return false;
    const QJsonObject ext = doc.object();
    if (ext.value("icon").isString()) *icon = ext.value("icon").toString();
    if (ext.value("signature").isString()) *signature = ext.value("signature").toString();
    return true;
}
