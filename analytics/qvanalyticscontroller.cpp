/*
 * Builds analytics events and hands them to the event library together with the contexts that
 * apply. init() opens the event database, registers the contexts meant for the whole run and only
 * then sets m_ready. trackAction() and trackDuration() both end in send(), which drops events
 * until m_ready is set and adds the contexts stored at that moment. setMeeting() and
 * clearMeeting() switch the meeting context on and off between events.
 */
#include "qvanalyticscontroller.h"

#include "analytics/analyticsmeeting.h"
#include "analytics/deviceinfoutils.h"
#include "analytics/displayinfoutils.h"
#include "analytics/osinfoutils.h"
#include "libs/analytics/analytics.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include <limits>
#include <vector>

namespace nuvel {
namespace qvanalytics {

QVAnalyticsController* QVAnalyticsController::instance()
{
    static QVAnalyticsController controller;
    return &controller;
}

QVAnalyticsController::QVAnalyticsController() = default;
QVAnalyticsController::~QVAnalyticsController() = default;

analytics::Analytics& QVAnalyticsController::library()
{
    // A run without init() never creates the library object, since send() returns before reaching
    // it.
    static analytics::Analytics facade;
    return facade;
}

bool QVAnalyticsController::init(const QString& endpoint, QVAnalyticsAppId::QVAppId appId,
                                 QVAnalyticsTrackerName::QVTrackerName name, QVAnalyticsFlavour::QVFlavour flavour,
                                 const QString& version)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString database = folder + QStringLiteral("/events.db");
    qDebug().noquote() << QStringLiteral("database Events file is: ") + database;

    const QString flavourText = QVAnalyticsFlavour::flavourText(flavour);
    const analytics::AnalyticsConfig config(endpoint.toStdString(), QVAnalyticsAppId::appIdText(appId).toStdString(),
                                            flavourText.toStdString(),
                                            QVAnalyticsTrackerName::trackerNamespace(name).toStdString(),
                                            database.toStdString(), 0, std::numeric_limits<uint64_t>::max(),
                                            std::numeric_limits<uint64_t>::max());
    // The folder must exist before a database file can be created in it, so the library is not
    // even tried when mkpath() fails. After either failure m_ready stays unset and send() drops
    // events without a message.
    if (!QDir().mkpath(folder) || !library().init(config)) {
        qWarning().noquote() << Q_FUNC_INFO << "[Analytics] Cannot open the event database" << database
                             << "- usage analytics is off for this run";
        return false;
    }

    // These values are read once, here: a screen or time zone that changes later does not show in
    // them. A second successful init() would add all five contexts again.
    library().add_global_context(std::make_shared<contexts::OsInfo>(OsInfoUtils().osInfo()));
    library().add_global_context(
        std::make_shared<contexts::AppInfo>(flavourText.toStdString(), version.toStdString(), "0"));
    library().add_global_context(std::make_shared<contexts::DisplayInfo>(DisplayInfoUtils().displayInfo()));
    library().add_global_context(std::make_shared<contexts::MarquelAppInfo>(
        QVAnalyticsAppId::appType(appId).toStdString(), QVAnalyticsAppId::appPlatform(appId).toStdString()));
    library().add_global_context(std::make_shared<contexts::DeviceInfo>(DeviceInfoUtils().deviceInfo()));
    // Set last, so that no event can go out before the global contexts are in place.
    m_ready = true;
    return true;
}

void QVAnalyticsController::trackAction(QVAnalyticsEvent::QVEvent event)
{
    send(events::ActionEvent(QVAnalyticsEvent::eventName(event).toStdString()));
}

void QVAnalyticsController::trackDuration(QVAnalyticsEvent::QVEvent event, int32_t minutes)
{
    send(events::DurationEvent(QVAnalyticsEvent::eventName(event).toStdString(), 0, minutes, 0));
}

// The template's body is in this source file, so its callers have to be here as well.
template <typename Event> void QVAnalyticsController::send(const Event& event)
{
    if (!m_ready)
        return;
    // The event gets copies, not the members themselves, so a later setMeeting() or clearMeeting()
    // cannot change one already handed over.
    std::vector<std::shared_ptr<contexts::BaseContext>> filled;
    if (m_user)
        filled.push_back(std::make_shared<contexts::MarquelUser>(*m_user));
    if (m_meeting)
        filled.push_back(std::make_shared<contexts::Meeting>(*m_meeting));
    if (m_stream)
        filled.push_back(std::make_shared<contexts::Stream>(*m_stream));
    if (filled.empty())
        library().track(event);
    else
        library().track(event, filled);
}

void QVAnalyticsController::setMeeting(const AnalyticsMeeting& meeting)
{
    // Replaces any earlier meeting; events sent before this call are unaffected.
    m_meeting = std::make_unique<contexts::Meeting>(meeting.id().toStdString(), meeting.lobby(), meeting.local(),
                                                    meeting.moderator(),
                                                    AnalyticsMeeting::kindText(meeting.kind()).toStdString(),
                                                    meeting.floatingId());
}

void QVAnalyticsController::clearMeeting()
{
    // Events sent from here on carry no meeting, so one that belongs to the meeting has to be sent
    // first.
    m_meeting.reset();
}

} // namespace qvanalytics
} // namespace nuvel
