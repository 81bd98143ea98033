/*
 * Keeps one PIN record in memory and in a file, and answers whether a candidate matches it. The
 * constructor loads the record, or creates "none" when there is no file; setPin() and removePin()
 * both go through writePin(), which replaces file and memory together and resets the failure
 * counters. checkPin() hashes the candidate with the salt and iteration count of the stored record
 * and compares the results. One non-recursive mutex guards the record, the counters and the locked
 * flag, so signals are emitted only after it is released: a slot may call locked() or hasLock().
 */
#include "app/core/settingslockcontroller.h"

#include "app/core/appenvironment.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace nuvel {

namespace {

const QString kNoPin = QStringLiteral("none");
const QString kScheme = QStringLiteral("pbkdf2-sha256");
// Used for new records only; each record carries its own count, so raising this up to
// kMaxIterations leaves stored PINs valid.
constexpr int kIterations = 310000;
// Bounds the work a damaged record can demand: parseRecord() refuses a larger count before any
// hashing starts.
constexpr int kMaxIterations = 10000000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr int kMaxFailures = 5;

// Returns an empty array on failure; hashRecord() then gives no record, and checkPin() sees a size
// that cannot match.
QByteArray pbkdf2(const QString& pin, const QByteArray& salt, int iterations)
{
    const QByteArray secret = pin.toUtf8();
    QByteArray hash(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), secret.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                          salt.size(), iterations, EVP_sha256(), hash.size(),
                          reinterpret_cast<unsigned char*>(hash.data()))
        != 1)
        return QByteArray();
    return hash;
}

// "pbkdf2-sha256$<iterations>$<salt>$<hash>", salt and hash in Base64.
QString hashRecord(const QString& pin)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1)
        return QString();
    const QByteArray hash = pbkdf2(pin, salt, kIterations);
    if (hash.isEmpty())
        return QString();
    return kScheme + QLatin1Char('$') + QString::number(kIterations) + QLatin1Char('$')
        + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

struct ParsedRecord
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parseRecord(const QString& record, ParsedRecord* parsed)
{
    const QStringList parts = record.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    parsed->iterations = parts[1].toInt(&ok);
    if (!ok || parsed->iterations < 1 || parsed->iterations > kMaxIterations)
        return false;
    const auto decode = [](const QString& text, QByteArray* out) {
        auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        *out = result.decoded;
        return result.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !out->isEmpty();
    };
    // The hash must have exactly kHashBytes bytes, the length pbkdf2() yields; changing that
    // constant makes older records invalid.
    return decode(parts[2], &parsed->salt) && decode(parts[3], &parsed->hash) && parsed->hash.size() == kHashBytes;
}

bool isFourDigits(const QString& pin)
{
    if (pin.size() != 4)
        return false;
    for (const QChar c : pin) {
        // This range test, unlike QChar::isDigit(), refuses the digits of other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

SettingsLockController* SettingsLockController::instance()
{
    static SettingsLockController controller(AppEnvironment::instance()->dataFolder().filePath(QStringLiteral("mp")));
    return &controller;
}

SettingsLockController::SettingsLockController(const QString& pinFilePath, std::chrono::milliseconds firstBackOff,
                                               Clock clock)
    : pinFile(pinFilePath)
    , firstBackOff(firstBackOff)
    , clock(std::move(clock))
    , backOff(firstBackOff)
{
    if (!QFileInfo::exists(pinFile)) {
        // A fresh install has no lock.
        if (!writePin(kNoPin))
            pin = kNoPin;
        return;
    }
    pin = readPinFromFile();
}

QString SettingsLockController::readPinFromFile()
{
    QMutexLocker locker(&mutex);
    QFile file(pinFile);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << Q_FUNC_INFO << "Cannot open file" << pinFile << "- settings stay locked";
        return QString();
    }
    QByteArray content;
    while (!file.atEnd())
        content.append(file.readLine());
    const QString text = QString::fromUtf8(content).simplified();
    ParsedRecord parsed;
    if (text != kNoPin && !parseRecord(text, &parsed))
        qCritical() << Q_FUNC_INFO << "PIN file is not valid" << pinFile << "- settings stay locked";
    // Invalid text is returned as it stands: it differs from "none", so hasLock() is true, while
    // checkPin() cannot parse it and never matches.
    return text;
}

bool SettingsLockController::writePin(const QString& text)
{
    // Hashed before the mutex is taken, so the slow derivation does not hold up calls from other
    // threads.
    const QString stored = text == kNoPin ? kNoPin : hashRecord(text);
    if (stored.isEmpty()) {
        qCritical() << Q_FUNC_INFO << "Cannot hash the PIN";
        return false;
    }
    bool lockedChange = false;
    {
        QMutexLocker locker(&mutex);
        // QSaveFile writes a temporary file and renames it in commit(), so a failed write leaves
        // the old record in place.
        QSaveFile file(pinFile);
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning() << Q_FUNC_INFO << "Cannot open file" << pinFile;
            return false;
        }
        // Set before the content goes in, so the hash is not written to a file with wider
        // permissions.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(stored.toUtf8());
        if (!file.commit()) {
            qWarning() << Q_FUNC_INFO << "Cannot write file" << pinFile;
            return false;
        }
        // Reached only after commit() succeeded, so memory and file hold the same record; a
        // failure above changes neither.
        pin = stored;
        failures = 0;
        backOff = firstBackOff;
        refusedUntil = {};
        const bool nowLocked = text != kNoPin;
        lockedChange = nowLocked != m_locked;
        m_locked = nowLocked;
    }
    if (lockedChange)
        Q_EMIT lockedChanged();
    Q_EMIT hasLockChanged();
    return true;
}

bool SettingsLockController::hasLock() const
{
    QMutexLocker locker(&mutex);
    return pin != kNoPin;
}

bool SettingsLockController::locked() const
{
    QMutexLocker locker(&mutex);
    return m_locked;
}

void SettingsLockController::setLocked(bool value)
{
    {
        QMutexLocker locker(&mutex);
        if (m_locked == value)
            return;
        m_locked = value;
    }
    Q_EMIT lockedChanged();
}

bool SettingsLockController::checkPin(const QString& candidate)
{
    if (candidate.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Pin is null or empty. Impossible to check.";
        return false;
    }
    if (candidate.size() != 4) {
        qWarning() << Q_FUNC_INFO << "Pin must be 4 digits.";
        return false;
    }
    QMutexLocker locker(&mutex);
    if (pin == kNoPin) {
        qWarning() << Q_FUNC_INFO << "Pin not set. Impossible to check.";
        return false;
    }
    const auto now = clock();
    // During the refusal period a correct PIN is turned down as well, and the calls do not count
    // as failures. The caller gets the same false as for a wrong PIN; only the log tells them
    // apart.
    if (now < refusedUntil) {
        qWarning() << Q_FUNC_INFO << "Too many wrong PINs, checks are refused for now";
        return false;
    }
    ParsedRecord parsed;
    bool match = false;
    if (parseRecord(pin, &parsed)) {
        const QByteArray hash = pbkdf2(candidate, parsed.salt, parsed.iterations);
        // CRYPTO_memcmp takes the same time wherever the bytes first differ. The sizes are
        // compared first because it reads that many bytes from both arrays.
        match = hash.size() == parsed.hash.size()
            && CRYPTO_memcmp(hash.constData(), parsed.hash.constData(), size_t(hash.size())) == 0;
    }
    if (match) {
        failures = 0;
        backOff = firstBackOff;
        return true;
    }
    // With the default of 30 s, the fifth wrong PIN in a row refuses checks for 30 s and sets the
    // next period to 60 s. The counter restarts at 0, so five more failures are needed to reach
    // it. A match or a newly written PIN resets both.
    if (++failures >= kMaxFailures) {
        refusedUntil = now + backOff;
        qWarning() << Q_FUNC_INFO << "Too many wrong PINs, checks refused for" << backOff.count() << "ms";
        backOff *= 2;
        failures = 0;
    }
    return false;
}

bool SettingsLockController::setPin(const QString& newPin, const QString& newPinConfirmation)
{
    if (newPin.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Pin is null or empty. Impossible to check.";
        return false;
    }
    if (newPinConfirmation.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Pin confirmation is null or empty. Impossible to check.";
        return false;
    }
    if (newPin != newPinConfirmation) {
        qWarning() << Q_FUNC_INFO << "New Pin and pin confirmation are different.";
        return false;
    }
    if (!isFourDigits(newPin)) {
        qWarning() << Q_FUNC_INFO << "Pin must be 4 digits.";
        return false;
    }
    return writePin(newPin);
}

bool SettingsLockController::removePin()
{
    // Does not look at the old record, so it also replaces a file whose content is invalid.
    return writePin(kNoPin);
}

} // namespace nuvel
