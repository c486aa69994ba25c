#pragma once

#include <QByteArray>

// Accounts are compared whole, but a text that ends at a NUL would read as a shorter account on the
// way; no account holds a control character, so one in a request is refused outright.
inline bool HasControlCharacter(const QByteArray& account) {
    for (const char c : account)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}
