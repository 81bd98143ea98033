/*
 * Turns the analytics enumerators into the fixed texts that go to the collector, one switch per
 * enumeration. The application type and platform are not stored: both are cut out of the
 * application id text, so a new id in that one switch supplies all three. There is no state, and a
 * number that matches no enumerator gives a null QString instead of an error.
 */
#include "qvanalyticsvocabulary.h"

namespace nuvel {
namespace qvanalytics {

QString QVAnalyticsEvent::eventName(QVEvent event)
{
    // There is no default label, so compilers that check switches over enumerations can warn when
    // a new event has no text here. A value cast from a number outside the list, such as 18,
    // leaves the switch and reaches the null string below.
    switch (event) {
    case JoinMeeting: return QStringLiteral("join-meeting");
    case ReceiverMeetingDuration: return QStringLiteral("receiver-meeting-duration");
    case ClientMeetingDuration: return QStringLiteral("client-meeting-duration");
    case ClientShareScreen: return QStringLiteral("client-share-screen");
    case EnableGridView: return QStringLiteral("enable-grid-view");
    case UserSession: return QStringLiteral("user-session");
    case TeacherInviteAttendee: return QStringLiteral("teacher-invite-attendee");
    case ClientShareScreenPause: return QStringLiteral("client-share-screen-pause");
    case ClientDrawWhiteboard: return QStringLiteral("client-draw-whiteboard");
    case ClientDrawStream: return QStringLiteral("client-draw-stream");
    case ReceiverInviteToPresent: return QStringLiteral("receiver-invite-to-present");
    case ClientAcceptInvitationToPresent: return QStringLiteral("client-accept-invitation-to-present");
    case RoomNameChanged: return QStringLiteral("room-name-changed");
    case LanguageChanged: return QStringLiteral("language-changed");
    case UpdateButtonPressed: return QStringLiteral("update-button-pressed");
    case HomeConfigButtonPressed: return QStringLiteral("home-config-button-pressed");
    case CreateNewSessionButtonPressed: return QStringLiteral("create-new-session-button-pressed");
    case SetFloatingIdOn: return QStringLiteral("set-floating-id-on");
    }
    return QString();
}

QString QVAnalyticsTrackerName::trackerNamespace(QVTrackerName name)
{
    // These texts are shortened and cannot be derived from the key names: MarquelProduction gives
    // "mrq-prod".
    switch (name) {
    case MarquelDevel: return QStringLiteral("mrq-devel");
    case MarquelAlpha: return QStringLiteral("mrq-alpha");
    case MarquelBeta: return QStringLiteral("mrq-beta");
    case MarquelProduction: return QStringLiteral("mrq-prod");
    }
    return QString();
}

QString QVAnalyticsAppId::appIdText(QVAppId id)
{
    switch (id) {
    case ReceiverWindows: return QStringLiteral("receiver-windows");
    case ReceiverAndroid: return QStringLiteral("receiver-android");
    case ClientWindows: return QStringLiteral("client-windows");
    case ClientAndroid: return QStringLiteral("client-android");
    case ClientMacos: return QStringLiteral("client-macos");
    case ClientIphone: return QStringLiteral("client-iphone");
    case ClientIpad: return QStringLiteral("client-ipad");
    }
    return QString();
}

QString QVAnalyticsAppId::appType(QVAppId id)
{
    // Field 0 of the split: "receiver-android" gives "receiver", and a null id text gives an empty
    // result.
    return appIdText(id).section(QLatin1Char('-'), 0, 0);
}

QString QVAnalyticsAppId::appPlatform(QVAppId id)
{
    const QString text = appIdText(id);
    const int dash = text.indexOf(QLatin1Char('-'));
    // For "client-macos" the dash is at 6, so mid(7) gives "macos"; a second dash would stay in
    // the platform.
    return dash < 0 ? text : text.mid(dash + 1);
}

QString QVAnalyticsFlavour::flavourText(QVFlavour flavour)
{
    switch (flavour) {
    case Vanilla: return QStringLiteral("vanilla");
    case Lumaro: return QStringLiteral("lumaro");
    case Tarvo: return QStringLiteral("tarvo");
    }
    return QString();
}

} // namespace qvanalytics
} // namespace nuvel
