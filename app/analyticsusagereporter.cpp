/*
 * Forwards two usage events from the core to the analytics manager singleton, each as one fixed
 * event without further data.
 */
#include "analyticsusagereporter.h"

#include "analytics/analyticsmanager.h"

namespace nuvel {

void AnalyticsUsageReporter::floatingIdSwitchedOn()
{
    AnalyticsManager::instance()->trackEvent(qvanalytics::QVAnalyticsEvent::SetFloatingIdOn);
}

void AnalyticsUsageReporter::languageChanged()
{
    AnalyticsManager::instance()->trackEvent(qvanalytics::QVAnalyticsEvent::LanguageChanged);
}

} // namespace nuvel
