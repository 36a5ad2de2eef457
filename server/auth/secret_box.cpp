/*
 * Seals and opens short secrets with libsodium secretbox, using a 32-byte key kept in a file.
 * SecretBox loads the key on the first seal or open, under its mutex. seal may create the key
 * file, while open only reads it and throws when it is missing. readKey turns away files of the
 * wrong size or with group or other permission bits. createKey writes to a per-process temporary
 * name and hard-links it into place, so creators racing each other settle on one key.
 */
#include "secret_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace dms::auth {

namespace {

std::runtime_error keyError(const QString& path, const char* what)
{
    return std::runtime_error("mail key file " + path.toStdString() + ": " + what);
}

QByteArray readKey(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link at the path. Any failure to open returns an empty array,
    // which key() takes to mean there is no key.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    struct stat st {};
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    const bool statOk = ::fstat(fd, &st) == 0;
    const ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    // Both the byte count read and the file size must be 32: a 33-byte file reads 32 bytes but
    // still fails on st_size.
    if (!statOk || got != key.size() || st.st_size != key.size()) {
        throw keyError(path, "is not a key of 32 bytes; restore it from the backup");
    }
    // Any group or other permission bit fails: 0600 and 0400 pass, 0640 does not.
    if ((st.st_mode & 077) != 0) {
        throw keyError(path, "may be read by others; make it readable by its owner only (chmod 600)");
    }
    return key;
}

// Written beside under another name and linked into place, so that a service starting at the
// same time never reads half a key, and only one key wins.
QByteArray createKey(const QString& path)
{
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    // The folder holds the key: for its owner only.
    QDir().mkdir(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray name = QFile::encodeName(path);
    // The process id keeps two processes' temporary names apart, and O_EXCL refuses a leftover
    // file.
    const QByteArray temporary = name + ".new." + QByteArray::number(::getpid());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw keyError(path, "cannot be created; check the folder, or set another path with --mail-key");
    }
    // fsync puts the key on disk before its name can appear.
    const bool written = ::write(fd, key.constData(), key.size()) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    // link fails with EEXIST when the path already exists, rather than replacing it. errno is
    // saved before unlink can change it.
    const bool linked = written && ::link(temporary.constData(), name.constData()) == 0;
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (!linked) {
        // The process that lost the race uses the winner's key.
        if (written && linkError == EEXIST) {
            return readKey(path);
        }
        throw keyError(path, "cannot be written; check the folder, or set another path with --mail-key");
    }
    return key;
}

} // namespace

SecretBox::SecretBox(QString keyPath) : _keyPath(std::move(keyPath))
{
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

const QByteArray& SecretBox::key(bool create)
{
    // readKey returns either 32 bytes or nothing, so an empty _key means the key has not been
    // loaded yet.
    if (_key.isEmpty()) {
        _key = readKey(_keyPath);
        if (_key.isEmpty()) {
            if (!create) {
                throw keyError(_keyPath, "is missing; restore it from the backup, or enter the mail password again");
            }
            _key = createKey(_keyPath);
        }
    }
    return _key;
}

QByteArray SecretBox::seal(const QByteArray& plain)
{
    QMutexLocker lock(&_mutex);
    const QByteArray& k = key(true);
    // The layout is the nonce, then the 16-byte MAC, then the ciphertext. A 10-byte secret becomes
    // 24 + 16 + 10 = 50 bytes, which is 68 base64 characters.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), nonce, reinterpret_cast<const unsigned char*>(k.constData()));
    return out.toBase64();
}

std::optional<QByteArray> SecretBox::open(const QByteArray& sealed)
{
    QMutexLocker lock(&_mutex);
    // create is false here: a missing key throws instead of making a new key that could open
    // nothing stored.
    const QByteArray& k = key(false);
    const QByteArray raw = QByteArray::fromBase64(sealed);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Anything shorter than a nonce and a MAC, including text that is not base64, yields nothing.
    if (raw.size() < overhead) {
        return std::nullopt;
    }
    QByteArray plain(raw.size() - overhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    // A wrong key or an altered value fails the MAC check and yields nothing rather than throwing.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   raw.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(k.constData())) != 0) {
        return std::nullopt;
    }
    return plain;
}

} // namespace dms::auth
