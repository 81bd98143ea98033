/*
 * Turns user actions and the start and end of a meeting into analytics events, which go out
 * through the one QVAnalyticsController. The first instance() call also decides from the
 * configuration whether analytics runs; when it does not, the calls here still work and the
 * controller drops the events. A meeting is bracketed by startMeetingTracking() and
 * stopMeetingTracking(), with meetingDurationMinutes() in between to note a possible end. These
 * three share m_tracking, m_startedAt and m_lastDuration.
 */
#include "analyticsmanager.h"

#include "analytics/analyticsmeeting.h"
#include "analytics/qvanalyticscontroller.h"
#include "app/core/appconfigurationmanager.h"
#include "services/versionmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QUrl>
#include <QElapsedTimer>
#include <QThread>

namespace nuvel {

using qvanalytics::QVAnalyticsController;
using qvanalytics::QVAnalyticsEvent;
using qvanalytics::QVAnalyticsFlavour;
using qvanalytics::QVAnalyticsTrackerName;

namespace {
constexpr qint64 kMillisecondsPerMinute = 60000;
}

AnalyticsManager* AnalyticsManager::instance()
{
    // Q_ASSERT disappears in release builds, so there the GUI-thread rule rests on the callers.
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    static AnalyticsManager* manager = nullptr;
    if (!manager) {
        // The pointer is set before start() runs, so a nested instance() call would return this
        // object instead of building a second one.
        manager = new AnalyticsManager();
        manager->start();
    }
    return manager;
}

AnalyticsManager::AnalyticsManager()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_clock = [timer] { return timer->elapsed(); };
}

void AnalyticsManager::start()
{
    const AppConfigurationManager* config = AppConfigurationManager::instance();
    const QString endpoint = config->analyticsCollector();
    if (endpoint.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "[Analytics] No collector configured: usage analytics is off";
        return;
    }
    // The built-in default names no real host: an unconfigured receiver must not even look it up.
    const QString host = QUrl(endpoint).host();
    if (host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"))) {
        qWarning() << Q_FUNC_INFO << "[Analytics] The collector lies in the reserved .invalid domain: usage analytics is off";
        return;
    }
    // The result can be ignored: after a failed init() the controller discards the events it is
    // given.
    QVAnalyticsController::instance()->init(endpoint, qvanalytics::QVAnalyticsAppId::ReceiverWindows,
                                            trackerNameForChannel(config->releaseChannel()),
                                            flavourForEdition(config->releaseFlavour()),
                                            VersionManager::instance()->currentVersion());
}

QVAnalyticsTrackerName::QVTrackerName AnalyticsManager::trackerNameForChannel(const QString& channel)
{
    if (channel == QLatin1String("released"))
        return QVAnalyticsTrackerName::MarquelProduction;
    if (channel == QLatin1String("beta"))
        return QVAnalyticsTrackerName::MarquelBeta;
    if (channel == QLatin1String("alpha"))
        return QVAnalyticsTrackerName::MarquelAlpha;
    // Any other channel, "Beta" included, counts as a development build, which keeps unlisted
    // channels out of the production tracker.
    return QVAnalyticsTrackerName::MarquelDevel;
}

QVAnalyticsFlavour::QVFlavour AnalyticsManager::flavourForEdition(const QString& edition)
{
    if (edition == QLatin1String("tarvo"))
        return QVAnalyticsFlavour::Tarvo;
    if (edition == QLatin1String("lumaro"))
        return QVAnalyticsFlavour::Lumaro;
    return QVAnalyticsFlavour::Vanilla;
}

void AnalyticsManager::trackEvent(QVAnalyticsEvent::QVEvent event)
{
    QVAnalyticsController::instance()->trackAction(event);
}

void AnalyticsManager::newMeetingPressed()
{
    trackEvent(QVAnalyticsEvent::CreateNewSessionButtonPressed);
}

void AnalyticsManager::updateButtonPressed()
{
    trackEvent(QVAnalyticsEvent::UpdateButtonPressed);
}

void AnalyticsManager::homeConfigPressed()
{
    trackEvent(QVAnalyticsEvent::HomeConfigButtonPressed);
}

void AnalyticsManager::setClock(Clock clock)
{
    // Replace the clock only between meetings: m_startedAt holds a reading of the old clock, and a
    // difference between two clocks means nothing.
    m_clock = std::move(clock);
}

qint64 AnalyticsManager::elapsedMinutes() const
{
    // Whole minutes only: 119999 ms gives 1.
    return m_tracking ? (m_clock() - m_startedAt) / kMillisecondsPerMinute : 0;
}

void AnalyticsManager::startMeetingTracking(const QString& meetingId, bool lobby, bool moderator, bool local)
{
    // Done even when the meeting is already tracked: a session that starts after a noted end makes
    // that end void, and stopMeetingTracking() must then measure again.
    m_lastDuration = -1;
    if (m_tracking) {
        qDebug() << Q_FUNC_INFO << "Meeting already tracked";
        return;
    }
    const qvanalytics::AnalyticsMeeting meeting(meetingId, lobby, local, moderator,
                                                qvanalytics::AnalyticsMeeting::Pub, false);
    QVAnalyticsController::instance()->setMeeting(meeting);
    m_startedAt = m_clock();
    m_tracking = true;
}

qint64 AnalyticsManager::meetingDurationMinutes()
{
    const qint64 minutes = elapsedMinutes();
    m_lastDuration = static_cast<qint32>(minutes);
    return minutes;
}

void AnalyticsManager::stopMeetingTracking(bool measureNow)
{
    if (!m_tracking) {
        qDebug() << Q_FUNC_INFO << "No meeting is being tracked";
        return;
    }
    // Without a measured end (the last session never left) the meeting ends now, not at -1 minutes.
    const qint64 minutes = measureNow || m_lastDuration < 0 ? elapsedMinutes() : m_lastDuration;
    // Example: tracking starts at 0 ms and the last session leaves at 600000 ms, which stores 10.
    // A stop at 900000 ms reports 10 without measureNow and 15 with it.
    QVAnalyticsController* controller = QVAnalyticsController::instance();
    // The duration goes out before clearMeeting(), because the controller attaches the meeting
    // context at the moment of sending.
    controller->trackDuration(QVAnalyticsEvent::ReceiverMeetingDuration, static_cast<int32_t>(minutes));
    controller->clearMeeting();
    m_tracking = false;
    m_lastDuration = -1;
}

} // namespace nuvel
