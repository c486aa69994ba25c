#pragma once

#include <QByteArray>
#include <QString>

// The demo accounts' avatars (seed.json "avatar": a file of devservices/avatars). The user centre serves
// them and says where; the IM service's name cards name the same address. One user centre per process.
namespace SeedAvatars {

void setServer(const QString& baseUrl);
// Where the user centre serves the seed avatar `name`; empty without a user centre or a name.
QString url(const QString& name);
// The picture's bytes; empty for a name that is not one of the seed avatars.
QByteArray picture(const QString& name);

}  // namespace SeedAvatars
