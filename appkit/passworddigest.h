#pragma once

#include <QString>

#include <string>

// What the user centre compares: MD5 of the password's Latin-1 bytes in standard Base64 without the
// trailing "=", 22 characters.
std::string PasswordDigest(const QString& password);
