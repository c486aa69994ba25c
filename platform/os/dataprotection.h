#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <mutex>

namespace kvos {

// Per-user protection of small secrets such as remembered passwords. A random key, kept in the user's data
// directory with mode 0600, seals the data with libsodium's secretbox, so only this user on this machine can
// open what was sealed here. The key is made on first use.
class DataProtection {
public:
    enum class Status {
        Ok,
        NoKey,         // the key file could not be read or made
        NotProtected,  // not something this class sealed (for example clear text of an older version)
        WrongKey,      // sealed here, but under another key (another user, or a key file made anew)
        Damaged,       // sealed under this key, but altered since
    };

    explicit DataProtection(const QString& keyFile);
    ~DataProtection();
    DataProtection(const DataProtection&) = delete;
    DataProtection& operator=(const DataProtection&) = delete;

    // The current user's protection: key "kelvora/protection.key" under UserDataDir().
    static DataProtection& ForCurrentUser();

    // Seals `plain` into `sealed`; false (with a reason) only when no key is available.
    bool protect(const QByteArray& plain, QByteArray* sealed, QString* error = nullptr);
    Status unprotect(const QByteArray& sealed, QByteArray* plain, QString* error = nullptr);

    QString keyFile() const { return m_keyFile; }

private:
    bool loadKey(QString* error);

    QString m_keyFile;
    std::mutex m_mutex;
    bool m_loaded = false;
    std::array<unsigned char, 32> m_key{};
    std::array<unsigned char, 8> m_keyId{};
};

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
QString UserDataDir();

}  // namespace kvos
