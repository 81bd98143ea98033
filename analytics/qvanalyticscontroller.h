#pragma once

#include "analytics/qvanalyticsvocabulary.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace analytics {
class Analytics;
}
namespace contexts {
class Meeting;
class MarquelUser;
class Stream;
} // namespace contexts

namespace nuvel {
namespace qvanalytics {

class AnalyticsMeeting;

// The program's side of the analytics library: builds its configuration and
// the five global contexts that describe the receiver, names the events and
// keeps the context of the tracked meeting, which every event carries before
// the global ones. When the library cannot start, the program runs on and
// nothing is sent. GUI thread only; the library sends on its own thread.
class QVAnalyticsController : public QObject
{
    Q_OBJECT
public:
    static QVAnalyticsController* instance();
    ~QVAnalyticsController() override;

    // Call once. Returns false (logged) when the event database cannot be set up.
    bool init(const QString& endpoint, QVAnalyticsAppId::QVAppId appId, QVAnalyticsTrackerName::QVTrackerName name,
              QVAnalyticsFlavour::QVFlavour flavour, const QString& version);

    void trackAction(QVAnalyticsEvent::QVEvent event);
    void trackDuration(QVAnalyticsEvent::QVEvent event, int32_t minutes);
    void setMeeting(const AnalyticsMeeting& meeting);
    void clearMeeting();

private:
    QVAnalyticsController();
    static analytics::Analytics& library();
    template <typename Event> void send(const Event& event);

    // Filled in this order into every event; only the meeting is used by the receiver.
    std::unique_ptr<contexts::MarquelUser> m_user;
    std::unique_ptr<contexts::Meeting> m_meeting;
    std::unique_ptr<contexts::Stream> m_stream;
    bool m_ready = false;
};

} // namespace qvanalytics
} // namespace nuvel
