#pragma once

#include <QSettings>
#include <QVariant>

// The whiteboard's persistent options, in the application's default settings
// store (user scope, falling back to system scope on reads). Used on the
// thread that created it. Every write through this class signals, changed or not.
class Settings : public QSettings
{
    Q_OBJECT
public:
    explicit Settings(QObject* parent = nullptr);

    Q_INVOKABLE void setValue(const QString& key, const QVariant& value);
    Q_INVOKABLE void setValueIfNotSet(const QString& key, const QVariant& value);
    Q_INVOKABLE QVariant value(const QString& key, const QVariant& defaultValue) const;
    Q_INVOKABLE QVariant value(const QString& key) const;
    Q_INVOKABLE bool boolValue(const QString& key, bool defaultValue) const;
    Q_INVOKABLE bool boolValue(const QString& key) const;
    Q_INVOKABLE void initToDefaults();
    // True for an absent key and for a stored empty string.
    Q_INVOKABLE bool isEmpty(const QString& key) const;

Q_SIGNALS:
    void settingChanged(const QString& key);
};
