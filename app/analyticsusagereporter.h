#pragma once

#include "app/core/usagereporter.h"

namespace nuvel {

// Hands the core's usage events to the analytics manager. GUI thread.
class AnalyticsUsageReporter : public UsageReporter
{
public:
    void floatingIdSwitchedOn() override;
    void languageChanged() override;
};

} // namespace nuvel
