#include "picturefolder.h"

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include "log.h"
#include "userfiles.h"

QString fileTypeFolder(std::string suffix) {
    static const char* const kPictureSuffixes[] = {".jpg", ".png", ".bmp", ".gif",
                                                   "jpg",  "png",  "bmp",  "gif"};
    for (const char* picture : kPictureSuffixes)
        if (suffix == picture) return QStringLiteral("image");
    return QString();
}

QString fileSaveDir(QString account, QString suffix) {
    const QString type = fileTypeFolder(suffix.toStdString());
    const QString folder = kvos::UserFileFolder(account + "/" + type);
    // The second level is empty for other suffixes: the path ends with "/" as it always has.
    return type.isEmpty() ? folder + "/" : folder;
}

QString receivedImageName(const std::string& md5, const std::string& ext) {
    // Both come from the sender's message and become a file name: nothing but a digest and a known
    // picture suffix may reach the path.
    static const QRegularExpression kDigest("\\A[0-9A-Fa-f]{32}\\z");
    const QString digest = QString::fromStdString(md5);
    if (!kDigest.match(digest).hasMatch() || fileTypeFolder(ext) != "image") {
        LogWrite(LOG_WARMING, "received picture refused: md5 or ext is not acceptable");
        return QString();
    }
    const std::string bare = ext[0] == '.' ? ext.substr(1) : ext;
    return digest + "." + (bare == "gif" ? QStringLiteral("png") : QString::fromStdString(bare));
}

QString receivedImagePath(const QString& account, const std::string& md5, const std::string& ext) {
    const QString name = receivedImageName(md5, ext);
    if (name.isEmpty()) return QString();
    return fileSaveDir(account, QString::fromStdString(ext)) + "/" + name;
}

const char kUnstoredPicture[] = ":/SystemSetting/Resources/SystemSetting/test_failed.png";

bool storeReceivedPicture(const QImage& picture, const QString& path) {
    if (kvos::SavePrivateImage(picture, path)) return true;
    LogWrite(LOG_ERROR, "cannot save chat picture %s: its message shows a placeholder", qPrintable(path));
    return false;
}

bool storedPictureExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }
