/*
 * Hashes and verifies passwords with libsodium's Argon2id at a cost chosen once by initPasswords,
 * and that cost also decides needsRehash. Each hash or verification holds one slot of a
 * process-wide semaphore sized to the core count, so heavy work queues instead of running all at
 * once. needsRehash and isAboveTestCost read the cost back from the parameter field of the stored
 * string. The file also makes random hex, typed-in temporary passwords and SHA-256 digests.
 */
#include "passwords.h"

#include <sodium.h>

#include <QList>

#include <memory>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace dms::auth {

namespace {

// Starts at the production cost and is lowered only by initPasswords in test mode. Hashes made
// before that call keep the production cost.
unsigned long long opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE; // 2 passes
std::size_t memLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;        // 64 MiB

// The count is hardware_concurrency clamped to 1…4096. An unknown core count (0) gives 1, and 8
// cores allow 8 hashes at once.
std::counting_semaphore<4096>& slots()
{
    static std::counting_semaphore<4096> s(
        static_cast<std::ptrdiff_t>(std::max(1u, std::min(4096u, std::thread::hardware_concurrency()))));
    return s;
}

// The slot is released in the destructor, so it is freed even when the work in between throws.
struct Slot {
    Slot() { slots().acquire(); }
    ~Slot() { slots().release(); }
};

// Made by prepareDummyHash() when the service starts, not at every start of a command.
const QByteArray& dummyHash()
{
    // Built on the first call from a random 16-byte hex password that nobody knows. It takes the
    // cost in force at that moment.
    static const QByteArray hash = hashPassword(randomHex(16));
    return hash;
}

} // namespace

void initPasswords(PasswordCost cost)
{
    // Only a negative result is a failure. A call after an earlier initialisation also passes.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium failed to initialise");
    }
    if (cost == PasswordCost::test) {
        opsLimit = crypto_pwhash_OPSLIMIT_MIN;
        memLimit = crypto_pwhash_MEMLIMIT_MIN;
    }
    static_assert(crypto_pwhash_OPSLIMIT_INTERACTIVE >= 2);
    static_assert(crypto_pwhash_MEMLIMIT_INTERACTIVE >= 64u * 1024 * 1024);
}

QByteArray hashPassword(const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    // crypto_pwhash_str writes a NUL-terminated string into this buffer, and QByteArray(out)
    // copies up to that NUL.
    char out[crypto_pwhash_STRBYTES];
    // The slot is taken after the UTF-8 conversion, so only the hashing itself waits.
    Slot slot;
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), opsLimit, memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    return QByteArray(out);
}

bool verifyPassword(const QByteArray& hash, const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    // crypto_pwhash_str_verify reads the hash as a C string. A malformed hash, like a wrong
    // password, returns false.
    const QByteArray terminated = hash + '\0';
    Slot slot;
    return crypto_pwhash_str_verify(terminated.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

void spendVerification(const QString& password)
{
    (void)verifyPassword(dummyHash(), password);
}

void prepareDummyHash()
{
    (void)dummyHash();
}

bool isLongEnough(const QString& password)
{
    // Code points are counted: "ab😀def" is 6 and passes, while "abcde" is 5 and fails.
    return password.toUcs4().size() >= minimumPasswordLength;
}

namespace {

struct HashCost {
    bool argon2id = false;
    unsigned long long memKiB = 0;
    unsigned long long passes = 0;
};

// "$argon2id$v=19$m=65536,t=2,p=1$salt$hash"
HashCost costOf(const QByteArray& hash)
{
    HashCost cost;
    // "$argon2id$v=19$m=65536,t=2,p=1$salt$hash" splits into "", "argon2id", "v=19",
    // "m=65536,t=2,p=1" and so on. A string with fewer than four fields keeps argon2id false and
    // zero costs.
    const QList<QByteArray> fields = hash.split('$');
    if (fields.size() < 4) {
        return cost;
    }
    cost.argon2id = fields[1] == "argon2id";
    for (const QByteArray& kv : fields[3].split(',')) {
        if (kv.startsWith("m=")) {
            cost.memKiB = kv.mid(2).toULongLong();
        } else if (kv.startsWith("t=")) {
            cost.passes = kv.mid(2).toULongLong();
        }
    }
    return cost;
}

} // namespace

bool needsRehash(const QByteArray& hash)
{
    const HashCost cost = costOf(hash);
    // memLimit is in bytes and m is in KiB: 64 MiB is 65536 KiB. Under the production cost,
    // m=65536 and t=2 need no rehash, while m=8 does. An unparsable hash always does.
    return !cost.argon2id || cost.memKiB < memLimit / 1024 || cost.passes < opsLimit;
}

bool isAboveTestCost(const QByteArray& hash)
{
    const HashCost cost = costOf(hash);
    // Compares against the library minimum whatever cost this process uses. An unparsable hash
    // yields false.
    return cost.memKiB > crypto_pwhash_MEMLIMIT_MIN / 1024 || cost.passes > crypto_pwhash_OPSLIMIT_MIN;
}

QString randomHex(int bytes)
{
    std::unique_ptr<unsigned char[]> buf(new unsigned char[bytes]);
    randombytes_buf(buf.get(), static_cast<std::size_t>(bytes));
    // Hex doubles the length: 16 bytes give 32 characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(buf.get()), bytes).toHex());
}

QString temporaryPassword()
{
    // No 0/O, 1/l/I: it is read off a screen and typed in once. 12 of 31 signs: 59 bits.
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    QString out;
    for (int i = 0; i < 12; ++i) {
        if (i > 0 && i % 4 == 0) {
            out += QLatin1Char('-');
        }
        // sizeof alphabet - 1 leaves out the terminating NUL, giving 31 signs. Dashes go before
        // positions 4 and 8, making 14 characters in all.
        out += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    }
    return out;
}

QString sha256Hex(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(utf8.constData()),
                       static_cast<unsigned long long>(utf8.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

} // namespace dms::auth
