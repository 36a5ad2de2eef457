#pragma once

#include <QByteArray>
#include <QString>

namespace dms::auth {

enum class PasswordCost {
    production, // Argon2id, 64 MiB, 2 passes
    test,       // the library's minimum: only for test runs, announced with a warning
};

// Must be called once before any hashing (it also initialises libsodium).
void initPasswords(PasswordCost cost);

constexpr int minimumPasswordLength = 6;

// Argon2id string ("$argon2id$v=19$m=...") of `password`. At most one hash per core runs at
// once; callers wait for a slot.
QByteArray hashPassword(const QString& password);
bool verifyPassword(const QByteArray& hash, const QString& password);
// Spends the time of one verification, so an unknown address answers as slowly as a wrong
// password.
void spendVerification(const QString& password);

// `bytes` random bytes as lower-case hex.
QString randomHex(int bytes);
// SHA-256 of the text's UTF-8 bytes, lower-case hex.
QString sha256Hex(const QString& text);

} // namespace dms::auth
