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
// At least minimumPasswordLength characters, counted as code points (an emoji is one).
bool isLongEnough(const QString& password);

// Argon2id string ("$argon2id$v=19$m=...") of `password`. At most one hash per core runs at
// once; callers wait for a slot.
QByteArray hashPassword(const QString& password);
bool verifyPassword(const QByteArray& hash, const QString& password);
// Spends the time of one verification, so an unknown address answers as slowly as a wrong
// password.
void spendVerification(const QString& password);

// Makes the hash that spendVerification checks against now, so that the first unknown address
// costs no more than later ones.
void prepareDummyHash();

// The stored hash was made with less work or memory than this process uses (or another
// algorithm): worth replacing after a successful verification.
bool needsRehash(const QByteArray& hash);
// The stored hash was made with more than the test cost: a test-cost process must not touch
// the database holding it.
bool isAboveTestCost(const QByteArray& hash);

// `bytes` random bytes as lower-case hex.
QString randomHex(int bytes);
// A new person's first password, shown once to whoever hands it on: "abcd-efgh-jkmn".
QString temporaryPassword();
// SHA-256 of the text's UTF-8 bytes, lower-case hex.
QString sha256Hex(const QString& text);

} // namespace dms::auth
