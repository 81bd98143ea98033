#pragma once

#include <QObject>
#include <QString>

namespace nuvel {
namespace qvanalytics {

// The program's analytics words: each enumeration lives in a gadget of its own
// so QML and log lines see its key names; the texts are what the collector gets.

class QVAnalyticsEvent
{
    Q_GADGET
public:
    enum QVEvent {
        JoinMeeting = 0,
        ReceiverMeetingDuration = 1,
        ClientMeetingDuration = 2,
        ClientShareScreen = 3,
        EnableGridView = 4,
        UserSession = 5,
        TeacherInviteAttendee = 6,
        ClientShareScreenPause = 7,
        ClientDrawWhiteboard = 8,
        ClientDrawStream = 9,
        ReceiverInviteToPresent = 10,
        ClientAcceptInvitationToPresent = 11,
        RoomNameChanged = 12,
        LanguageChanged = 13,
        UpdateButtonPressed = 14,
        HomeConfigButtonPressed = 15,
        CreateNewSessionButtonPressed = 16,
        SetFloatingIdOn = 17,
    };
    Q_ENUM(QVEvent)

    static QString eventName(QVEvent event);
};

class QVAnalyticsTrackerName
{
    Q_GADGET
public:
    enum QVTrackerName { MarquelDevel = 0, MarquelAlpha = 1, MarquelBeta = 2, MarquelProduction = 3 };
    Q_ENUM(QVTrackerName)

    static QString trackerNamespace(QVTrackerName name);
};

class QVAnalyticsAppId
{
    Q_GADGET
public:
    enum QVAppId {
        ReceiverWindows = 0,
        ReceiverAndroid = 1,
        ClientWindows = 2,
        ClientAndroid = 3,
        ClientMacos = 4,
        ClientIphone = 5,
        ClientIpad = 6,
    };
    Q_ENUM(QVAppId)

    static QString appIdText(QVAppId id);
    // The app id text before its first "-", and after it; a text without "-" serves whole for both.
    static QString appType(QVAppId id);
    static QString appPlatform(QVAppId id);
};

class QVAnalyticsFlavour
{
    Q_GADGET
public:
    enum QVFlavour { Vanilla = 0, Lumaro = 1, Tarvo = 2 };
    Q_ENUM(QVFlavour)

    static QString flavourText(QVFlavour flavour);
};

class AnalyticsStream
{
    Q_GADGET
public:
    enum StreamQuality { Low = 0, High = 1 };
    Q_ENUM(StreamQuality)
    enum StreamProtocol { Webrtc = 0, Miracast = 1, Googlecast = 2, Airplay = 3 };
    Q_ENUM(StreamProtocol)
};

class AnalyticsUser
{
    Q_GADGET
};

} // namespace qvanalytics
} // namespace nuvel
