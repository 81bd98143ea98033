/*
 * Settings passed to the constructor or set later sit in one hash as text, which lookups read
 * back.
 */
#pragma once

#include "app/core/appdatainterface.h"

#include <QHash>

// A configuration store held in memory, for tests that need chosen values.
class MemoryAppData : public nuvel::AppDataInterface
{
public:
    explicit MemoryAppData(QHash<QString, QString> values = {})
        : values(std::move(values))
    {
    }
    bool setValue(const QString& key, const QVariant& value) override
    {
        if (key.isEmpty())
            return false;
        // Only text is kept: true becomes "true", and a repeated key replaces its old value.
        values.insert(key, value.toString());
        return true;
    }
    QString value(const QString& key, const QVariant& defaultValue) const override
    {
        // The default serves missing keys only; a stored empty string is returned as it is.
        return values.value(key, defaultValue.toString());
    }
    bool usesOwnFormat() const override { return true; }
    void fillDefaults() override {}
    bool initialize() override { return true; }

private:
    QHash<QString, QString> values;
};
