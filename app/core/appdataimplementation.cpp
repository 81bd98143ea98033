/*
 * Passes reads and writes to the owned QSettings store and still answers without one: a write then
 * returns false and a read gives the default's text.
 */
#include "appdataimplementation.h"

#include <QDebug>

namespace nuvel {

bool AppDataImplementation::setValue(const QString& key, const QVariant& value)
{
    if (key.isEmpty() || !m_settings)
        return false;
    m_settings->setValue(key, value);
    // status() is asked after sync(), because the sync writes the file and records a failure.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        qWarning() << "[App configuration] Cannot write the configuration file; the value is kept for this run only:"
                   << key;
        return false;
    }
    return true;
}

QString AppDataImplementation::value(const QString& key, const QVariant& defaultValue) const
{
    if (key.isEmpty())
        return QString();
    if (!m_settings)
        return defaultValue.toString();
    return m_settings->value(key, defaultValue).toString();
}

} // namespace nuvel
