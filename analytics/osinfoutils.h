#pragma once

#include "libs/analytics/contexts.h"

#include <QObject>
#include <QSize>
#include <QString>

namespace nuvel {
namespace qvanalytics {

// What the OS context says about the machine. Never fails: what the platform
// does not tell becomes "unknown". GUI thread (reads the primary screen).
class OsInfoUtils : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    contexts::OsInfo osInfo() const;
    // "mobile", "tablet", "desktop" or "large_screen" from the primary screen.
    QString screenClass() const;
    // X has no system-wide light or dark setting.
    QString theme() const;

    // The class of a screen of `pixels` at these logical dot densities.
    static QString screenClassFor(const QSize& pixels, qreal dpiX, qreal dpiY);
};

} // namespace qvanalytics
} // namespace nuvel
