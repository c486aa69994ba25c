#pragma once

#include <QString>

class QImage;
#include <string>

// Folders of received files, below the program's own directory: "<app dir>/<own IM account>/image" for
// pictures; where this user cannot write there, the same folders under the user's own data folder
// (userfiles.h). Folders are made 0700, pictures stored 0600: they are the user's chats.

// "image" for the picture suffixes ".jpg", ".png", ".bmp", ".gif" (with or without the dot, exact
// case), else empty.
QString fileTypeFolder(std::string suffix);

// The folder for received files of `suffix` under the user's own `account`, created on the way
// (failures are not reported). Other suffixes give "<folder>/<account>/".
QString fileSaveDir(QString account, QString suffix);

// File name of a received picture, "<md5>.<ext>", a GIF under ".png" (it is stored as a PNG of its
// first frame). Empty when the sender's md5 is not 32 hex digits or ext is not a picture suffix.
QString receivedImageName(const std::string& md5, const std::string& ext);

// Full path of a received picture in the own account's picture folder (the folders are created);
// empty when receivedImageName refuses the sender's values.
QString receivedImagePath(const QString& account, const std::string& md5, const std::string& ext);

// Shown in place of a received picture that could not be stored, so its message still appears.
extern const char kUnstoredPicture[];

// Stores a received picture at `path` (0600); false, with a log line, when it cannot.
bool storeReceivedPicture(const QImage& picture, const QString& path);

// Whether a picture is already stored at `path`: only a regular file counts, never a folder.
bool storedPictureExists(const QString& path);
