/*
 * Wraps QSettings so that writes made through this class emit settingChanged, and adds typed and
 * defaulted reads.
 */
#include "whiteboard/settings.h"

Settings::Settings(QObject* parent)
    : QSettings(parent)
{
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    // QSettings::setValue is not virtual, so a call through a QSettings pointer bypasses this
    // method and emits nothing.
    QSettings::setValue(key, value);
    Q_EMIT settingChanged(key);
}

void Settings::setValueIfNotSet(const QString& key, const QVariant& value)
{
    // Presence decides, not the value: a stored false counts as set and is kept.
    if (contains(key))
        return;
    setValue(key, value);
}

QVariant Settings::value(const QString& key, const QVariant& defaultValue) const
{
    return QSettings::value(key, defaultValue);
}

QVariant Settings::value(const QString& key) const
{
    return QSettings::value(key, QVariant());
}

bool Settings::boolValue(const QString& key, bool defaultValue) const
{
    // QVariant's conversion also takes text: "false" and "0" read as false, other non-empty text
    // as true.
    return QSettings::value(key, defaultValue).toBool();
}

bool Settings::boolValue(const QString& key) const
{
    return boolValue(key, false);
}

void Settings::initToDefaults()
{
    setValueIfNotSet(QStringLiteral("testproperty"), true);
}

bool Settings::isEmpty(const QString& key) const
{
    return QSettings::value(key, QString()) == QString();
}
