#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace nuvel {

// The four-digit PIN that locks the receiver's settings pages, kept in the
// file "mp" of the data folder, and the interface's "locked" state. Used from
// the GUI thread and from the device-management handler.
//
// The file holds the literal "none" (no lock) or a salted PBKDF2-HMAC-SHA256
// hash of the PIN, never the PIN itself. A missing file means no lock and is
// written as "none". A file that cannot be read or parsed keeps the settings
// locked (it is logged as critical); only removePin() from device management
// recovers it.
class SettingsLockController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasLock READ hasLock NOTIFY hasLockChanged)
    Q_PROPERTY(bool locked READ locked WRITE setLocked NOTIFY lockedChanged)

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static SettingsLockController* instance();

    // firstBackOff: how long checks are refused after the first run of failures;
    // each further run doubles it.
    explicit SettingsLockController(const QString& pinFilePath,
                                    std::chrono::milliseconds firstBackOff = std::chrono::seconds(30),
                                    Clock clock = &std::chrono::steady_clock::now);

    Q_INVOKABLE bool hasLock() const;
    bool locked() const;
    void setLocked(bool locked);

    Q_INVOKABLE bool checkPin(const QString& pin);
    // Both texts must be equal and exactly four ASCII digits.
    Q_INVOKABLE bool setPin(const QString& newPin, const QString& newPinConfirmation);
    Q_INVOKABLE bool removePin();

    // The stored text: "none", a hash record, or empty when the file cannot be read.
    QString readPinFromFile();

Q_SIGNALS:
    void hasLockChanged();
    void lockedChanged();

private:
    bool writePin(const QString& text);

    bool m_locked = false;
    const QString pinFile;
    QString pin;
    mutable QMutex mutex; // guards the file, pin and the failure counters
    const std::chrono::milliseconds firstBackOff;
    const Clock clock;
    int failures = 0;
    std::chrono::milliseconds backOff;
    std::chrono::steady_clock::time_point refusedUntil;
};

} // namespace nuvel
