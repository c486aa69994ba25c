/*
 * Makes ids and file digests with Qt on the calling thread, and returns empty text when Bind
 * fails.
 */
#include "nim_tool.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>

#include "sdkcore.h"

namespace nim {

std::string nim_tool_get_uuid() {
    if (!SdkCore::Instance().Bind("nim", "nim_tool_get_uuid")) return std::string();
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

std::string nim_tool_get_file_md5(const std::string& file_path) {
    if (!SdkCore::Instance().Bind("nim", "nim_tool_get_file_md5")) return std::string();
    QFile file(QString::fromStdString(file_path));
    if (file_path.empty() || !file.open(QIODevice::ReadOnly)) return std::string();
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Reads the file through the device up to its end and fails on a read error. An empty file is
    // no error and has a digest too.
    if (!hash.addData(&file)) return std::string();
    return hash.result().toHex().toStdString();
}

}  // namespace nim
