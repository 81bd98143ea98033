#pragma once

#include "app/core/appdatainterface.h"

#include <QSettings>

#include <memory>

namespace nuvel {

// The adapter's reads and writes over an owned QSettings store.
class AppDataImplementation : public AppDataInterface
{
public:
    bool setValue(const QString& key, const QVariant& value) override;
    QString value(const QString& key, const QVariant& defaultValue = QVariant()) const override;
    bool usesOwnFormat() const override { return m_usesOwnFormat; }

protected:
    AppDataImplementation() = default;

    std::unique_ptr<QSettings> m_settings;
    bool m_usesOwnFormat = false;
};

} // namespace nuvel
