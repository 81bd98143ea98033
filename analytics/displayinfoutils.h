#pragma once

#include "libs/analytics/contexts.h"

#include <QObject>

namespace nuvel {
namespace qvanalytics {

// What the display context says: the primary screen's size in pixels as
// "<width>x<height>", "0x0" without a screen. GUI thread.
class DisplayInfoUtils : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    contexts::DisplayInfo displayInfo() const;
};

} // namespace qvanalytics
} // namespace nuvel
