#pragma once

#include "analytics/qvanalyticsvocabulary.h"

#include <QObject>
#include <QString>

#include <functional>

namespace nuvel {

// The program's entry point for usage analytics (QML singleton "Analytics"):
// forwards single events and measures a meeting from its first session to its
// end. The first call of instance() starts analytics from the configuration.
// GUI thread only.
class AnalyticsManager : public QObject
{
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    // The first call creates and initialises the manager; it is not guarded
    // against concurrent callers, so it must come from the GUI thread.
    static AnalyticsManager* instance();

    void trackEvent(qvanalytics::QVAnalyticsEvent::QVEvent event);
    Q_INVOKABLE void newMeetingPressed();
    Q_INVOKABLE void updateButtonPressed();
    Q_INVOKABLE void homeConfigPressed();

    void startMeetingTracking(const QString& meetingId, bool lobby, bool moderator, bool local);
    // Minutes since tracking started, kept for a later stop without measuring.
    qint64 meetingDurationMinutes();
    // measureNow: sessions are still listed, so the meeting ends now; otherwise
    // it ended when its last session left.
    void stopMeetingTracking(bool measureNow);

    void setClock(Clock clock);

    // Release channel ("app/channel") and edition ("app/release") to their analytics words; exact, case-sensitive.
    static qvanalytics::QVAnalyticsTrackerName::QVTrackerName trackerNameForChannel(const QString& channel);
    static qvanalytics::QVAnalyticsFlavour::QVFlavour flavourForEdition(const QString& edition);

private:
    AnalyticsManager();
    void start();
    qint64 elapsedMinutes() const;

    Clock m_clock;
    qint64 m_startedAt = 0; // clock time of the tracking start; meaningful only while tracking
    bool m_tracking = false;
    qint32 m_lastDuration = -1;
};

} // namespace nuvel
