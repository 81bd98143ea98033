#pragma once

#include <QString>
#include <QVariant>

namespace nuvel {

// Adapter between the application configuration and the store that holds it.
class AppDataInterface
{
public:
    // False for an empty key; otherwise stores the value and writes the store at once.
    virtual bool setValue(const QString& key, const QVariant& value) = 0;
    // Empty text for an empty key; the stored value, or the default when absent.
    virtual QString value(const QString& key, const QVariant& defaultValue = QVariant()) const = 0;
    virtual bool usesOwnFormat() const = 0;
    // Writes the values that must exist and are still missing.
    virtual void fillDefaults() = 0;
    virtual ~AppDataInterface() = default;
    virtual bool initialize() = 0;
};

} // namespace nuvel
