#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

namespace qtbonjour {

// One DNS-SD service instance: name, type ("_x._tcp"), domain and TXT entries
// (kept sorted by key). A value type: copied into each register and carried
// by queued signals.
class BonjourRecord
{
public:
    BonjourRecord() = default;
    BonjourRecord(const QString& serviceName, const QString& registeredType, const QString& replyDomain);
    BonjourRecord(const char* serviceName, const char* registeredType, const char* replyDomain);

    QString serviceName() const { return m_serviceName; }
    QString registeredType() const { return m_registeredType; }
    // Not used for registration: the daemon's default domain is.
    QString replyDomain() const { return m_replyDomain; }
    QMap<QString, QString> txtEntries() const { return m_txtEntries; }
    void setTxtEntry(const QString& key, const QString& value) { m_txtEntries.insert(key, value); }

    bool operator==(const BonjourRecord& other) const;

private:
    QString m_serviceName;
    QString m_registeredType;
    QString m_replyDomain;
    QMap<QString, QString> m_txtEntries;
};

} // namespace qtbonjour

Q_DECLARE_METATYPE(qtbonjour::BonjourRecord)
