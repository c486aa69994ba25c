#include "user.h"

User::User() : birthday(QStringLiteral("1991-11-27")) {}

void User::setIcon(const QString& url) { icon = url; }
