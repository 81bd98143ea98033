#pragma once

#include "app/core/appdataimplementation.h"

#include <QHash>
#include <QMutex>

namespace nuvel {

// The configuration file "ReceiverSettings.qv": one line "Base64(iv) Base64(cipher
// text)" around an XML document whose element paths below "config" are the keys.
// An existing file that cannot be read or deciphered is never replaced, and
// nothing is written without a cipher key: the adapter then keeps every later
// value in memory only.
//
// Written on the thread that made the adapter (the GUI thread); read from any
// thread (the signalling thread among them). Readers see a copy of the values,
// guarded by a mutex, so the QSettings store is only touched by its own thread.
class AppDataLinux : public AppDataImplementation
{
public:
    // keyText keys the file's cipher (the server private key's PEM text).
    AppDataLinux(const QString& filePath, const QString& keyText);
    ~AppDataLinux() override;

    bool setValue(const QString& key, const QVariant& value) override;
    QString value(const QString& key, const QVariant& defaultValue = QVariant()) const override;
    void fillDefaults() override;
    bool initialize() override;

    // True when an existing file failed to load, or there is no key: nothing is written.
    bool isReadOnly() const { return m_readOnly; }

    // The document's keys and texts; false (and an empty map) when the root is
    // not "config" or the document ends before the root is closed.
    static bool parseXml(const QString& xml, QSettings::SettingsMap& map);
    // The document for a key map: tab indentation, groups shared case-insensitively.
    static QString writeXml(const QSettings::SettingsMap& map);

private:
    // Makes the readers' copy anew from the store and the in-memory values.
    void refreshCopy();

    QString m_filePath;
    bool m_readOnly = false;
    QHash<QString, QString> m_memoryOnly;
    // The thread that made the adapter; the only one that writes.
    QThread* const m_owner;
    mutable QMutex m_copyMutex;
    // Every value as value() answers it; guarded by m_copyMutex.
    QHash<QString, QString> m_copy;
};

} // namespace nuvel
