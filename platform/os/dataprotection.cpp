/*
 * Seals byte strings with a secret key kept in a file of the user's, and opens them again. protect
 * and unprotect take the mutex and call loadKey, which reads the key file at first need, or
 * creates it, and keeps the key in memory until the destructor wipes it. The sealed header carries
 * a short key id, so data from another key is recognised before decryption is tried. Without the
 * key file, sealed data cannot be opened again.
 */
#include "dataprotection.h"
#include "privatefolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kvos {

namespace {

// Sealed layout: magic, key id (a hash of the key, so a foreign key is told apart from damage), nonce, box.
const char kMagic[4] = {'K', 'V', 'P', '1'};
// Part of the stored layout: with another size, data sealed earlier could not be read.
constexpr size_t kIdSize = 8;
constexpr size_t kHeaderSize = sizeof(kMagic) + kIdSize + crypto_secretbox_NONCEBYTES;

QString errnoText(const char* what, const QString& path) {
    return QString("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(strerror(errno)));
}

// read may deliver less than asked, so it is repeated; an end of file before size bytes is a
// failure.
bool readAll(int fd, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

QString UserDataDir() {
    const char* xdg = getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG specification demands.
    if (xdg && xdg[0] == '/') return QString::fromLocal8Bit(xdg);
    const char* home = getenv("HOME");
    if (!home || !*home) {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/tmp";
    }
    return QString::fromLocal8Bit(home) + "/.local/share";
}

DataProtection::DataProtection(const QString& keyFile) : m_keyFile(keyFile) {}

// Unlike a plain memset, this is not optimised away.
DataProtection::~DataProtection() { sodium_memzero(m_key.data(), m_key.size()); }

DataProtection& DataProtection::ForCurrentUser() {
    // Not destroyed at exit, so destructors of other static objects can still use it.
    static DataProtection* instance = new DataProtection(UserDataDir() + "/kelvora/protection.key");
    return *instance;
}

// The caller holds m_mutex. A failure leaves m_loaded false, so the next call tries again.
bool DataProtection::loadKey(QString* error) {
    if (m_loaded) return true;
    if (sodium_init() < 0) {
        if (error) *error = "libsodium failed to initialise";
        return false;
    }
    const QString dir = QFileInfo(m_keyFile).absolutePath();
    const QByteArray path = QFile::encodeName(m_keyFile);
    if (!MakePrivateFolder(dir)) {
        if (error) *error = "cannot create " + dir;
        return false;
    }

    // A symbolic link here fails with an error other than ENOENT, so no new key is made for it.
    int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        // Write the new key beside its final name and link it in, so a client starting at the same moment
        // either wins with a complete key or reads ours; nobody ever sees a half-written file.
        QByteArray tmp = path + ".XXXXXX";
        int out = mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
        if (out < 0) {
            if (error) *error = errnoText("cannot create", QFile::decodeName(tmp));
            return false;
        }
        std::array<unsigned char, 32> fresh;
        randombytes_buf(fresh.data(), fresh.size());
        // Synced before the link, so the final name does not appear ahead of the contents on disk.
        bool written = writeAll(out, fresh.data(), fresh.size()) && fsync(out) == 0;
        sodium_memzero(fresh.data(), fresh.size());
        close(out);
        // EEXIST means another client linked its key first, and that one is used below. A rename
        // would replace it and strand whatever was already sealed with it.
        if (!written || (link(tmp.constData(), path.constData()) != 0 && errno != EEXIST)) {
            if (error) *error = errnoText("cannot write", m_keyFile);
            unlink(tmp.constData());
            return false;
        }
        unlink(tmp.constData());
        // Read back by the final name, whichever client's key it holds.
        fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        if (error) *error = errnoText("cannot open", m_keyFile);
        return false;
    }
    struct stat info;
    // A file of the wrong size is refused, not replaced: a new key would make earlier data
    // unreadable.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == off_t(m_key.size()) &&
              readAll(fd, m_key.data(), m_key.size());
    close(fd);
    if (!ok) {
        if (error) *error = "unusable key file " + m_keyFile;
        // The read may have filled part of the key.
        sodium_memzero(m_key.data(), m_key.size());
        return false;
    }
    unsigned char hash[crypto_generichash_BYTES_MIN];
    crypto_generichash(hash, sizeof(hash), m_key.data(), m_key.size(), nullptr, 0);
    // Only the first 8 bytes of the hash become the id.
    memcpy(m_keyId.data(), hash, kIdSize);
    m_loaded = true;
    return true;
}

bool DataProtection::protect(const QByteArray& plain, QByteArray* sealed, QString* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!loadKey(error)) return false;
    // Header 4 + 8 + 24 = 36 bytes, then a 16-byte authentication tag and the text: 100 bytes of
    // plain become 152.
    QByteArray out(int(kHeaderSize + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    memcpy(p, kMagic, sizeof(kMagic));
    memcpy(p + sizeof(kMagic), m_keyId.data(), kIdSize);
    unsigned char* nonce = p + sizeof(kMagic) + kIdSize;
    // secretbox must not meet the same nonce twice under one key; 24 random bytes make a repeat
    // negligible.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(p + kHeaderSize, reinterpret_cast<const unsigned char*>(plain.constData()),
                          size_t(plain.size()), nonce, m_key.data());
    *sealed = out;
    return true;
}

DataProtection::Status DataProtection::unprotect(const QByteArray& sealed, QByteArray* plain,
                                                 QString* error) {
    // A failure thus leaves *plain empty. It must not be the same object as sealed.
    plain->clear();
    // The minimum of 52 bytes, an empty text sealed, also keeps the subtractions below from
    // wrapping.
    if (size_t(sealed.size()) < kHeaderSize + crypto_secretbox_MACBYTES ||
        memcmp(sealed.constData(), kMagic, sizeof(kMagic)) != 0) {
        if (error) *error = "not protected data";
        return Status::NotProtected;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!loadKey(error)) return Status::NoKey;
    const auto* p = reinterpret_cast<const unsigned char*>(sealed.constData());
    if (memcmp(p + sizeof(kMagic), m_keyId.data(), kIdSize) != 0) {
        if (error) *error = "protected under another key";
        return Status::WrongKey;
    }
    const size_t boxSize = size_t(sealed.size()) - kHeaderSize;
    QByteArray out(int(boxSize - crypto_secretbox_MACBYTES), '\0');
    // The tag is verified before anything is decrypted, so a changed nonce or box ends as Damaged
    // and out is discarded.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), p + kHeaderSize, boxSize,
                                   p + sizeof(kMagic) + kIdSize, m_key.data()) != 0) {
        if (error) *error = "protected data was altered";
        return Status::Damaged;
    }
    *plain = out;
    return Status::Ok;
}

}  // namespace kvos
