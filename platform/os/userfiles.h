#pragma once

#include <QString>

#include "privatefolder.h"

class QImage;

namespace kvos {

// Where the files a client keeps for its user go (confirmed screenshots, received chat pictures, crash
// dumps): `sub` beside the executable when that folder can be made and written, else `sub` under the
// user's own data folder (UserDataDir()/kelvora). A program installed or built by someone else still
// keeps them. The first time a folder falls back, the log says where the files go.
QString UserFileFolder(const QString& sub);
// The same choice for a given executable folder.
QString UserFileFolder(const QString& besideDir, const QString& sub);

// Writes `picture` in the format its suffix names. A new file is created 0600 whatever the umask, an
// existing one keeps its mode; a failed write leaves no new file behind.
bool SavePrivateImage(const QImage& picture, const QString& path);

}  // namespace kvos
