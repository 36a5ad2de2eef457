#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <optional>

namespace dms::auth {

// Seals short secrets (the mail password) for storage in the database with a key kept in a
// file outside it, so that a copy of the database alone does not give them away. The key file
// (32 random bytes, mode 0600) is made on first use; libsodium's secretbox (XSalsa20-Poly1305)
// seals, each time with a fresh random nonce.
class SecretBox {
public:
    explicit SecretBox(QString keyPath);

    // Base64 of nonce and ciphertext. Throws std::runtime_error when the key file cannot be
    // made or read.
    QByteArray seal(const QByteArray& plain);
    // The secret, or nothing when it was sealed with another key or altered. Throws
    // std::runtime_error when the key file is missing or unreadable.
    std::optional<QByteArray> open(const QByteArray& sealed);

    const QString& keyPath() const { return _keyPath; }

private:
    // The key, read or (create == true) made on first use.
    const QByteArray& key(bool create);

    QString _keyPath;
    QMutex _mutex;
    QByteArray _key;
};

} // namespace dms::auth
