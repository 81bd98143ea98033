#pragma once
// A real meeting over the real local messenger on the signalling thread, in
// the namespace of the test program's rig; clients are Python WebSocket
// scripts (tests/signaling/localserverfixture.h).

#include "meeting/lifecycle/meeting.h"

#include "app/core/settingsmanager.h"
#include "app/system/systemmanager.h"
#include "signaling/localservermessenger.h"
#include "signaling/signalinginterfaceprivate.h"

#include "localserverfixture.h"
#include "tests/app/testtools.h"
#include "tests/support/networktools.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class MeetingFixture : public LocalServerFixture
{
protected:
    // The configuration of the whole program; call once, before anything reads it.
    // The given values take the place of the defaults below.
    static void setUpMeetingSuite(QList<QPair<QString, QString>> values)
    {
        folder = new QTemporaryDir;
        qputenv("LUMARO_SETTINGS_DIR", folder->filePath(QStringLiteral("settings")).toLocal8Bit());
        const auto byDefault = [&values](const char* key, const char* value) {
            for (const auto& given : values)
                if (given.first == QLatin1String(key))
                    return;
            values.append({QString::fromLatin1(key), QString::fromLatin1(value)});
        };
        // Nothing leaves the namespace: the credentials service is a closed loopback port.
        byDefault("rest/stunturnhost", "http://127.0.0.1:9");
        // And so is the XMPP server, for the meetings that try the cloud.
        byDefault("xmpp/host", "127.0.0.1");
        byDefault("xmpp/port", "9");
        byDefault("xmpp/domain", "localhost");
        // And the usage analytics collector.
        byDefault("analytics/collector", "http://127.0.0.1:9");
        testing_tools::setUpConfiguration(folder->path(), values);
        // The messenger's certificate names 127.0.0.1, which the clients check.
        LocalServerFixture::SetUpTestSuite();
        // The program makes the system manager on the GUI thread before any meeting.
        nuvel::SystemManager::instance();
        nuvel::SettingsManager* settings = nuvel::SettingsManager::instance();
        settings->setLocalmeeting(true);
        settings->setLobbyMode(false);
        settings->setModeratorMode(false);
        settings->setPin(true);
    }
    static void TearDownTestSuite()
    {
        LocalServerFixture::TearDownTestSuite();
        delete folder;
        folder = nullptr;
    }

    void SetUp() override
    {
        nuvel::SignalingInterfacePrivate::setMessengerFactory(
            [] { return std::make_unique<nuvel::LocalServerMessenger>(); });
        meeting = std::make_unique<nuvel::Meeting>();
    }
    // As at the program's exit: the signalling thread ends before the meeting goes.
    void TearDown() override
    {
        // The clients of the test are gone; let the server take their disconnections first.
        QTest::qWait(500);
        nuvel::SignalingInterfacePrivate::shutdown();
        meeting.reset();
        nuvel::SignalingInterfacePrivate::setMessengerFactory({});
    }

    // The netns rig's link "la" with the one routed address, 10.0.0.5.
    static void useRoutedAddress()
    {
        network_tools::ip(QStringLiteral("addr flush dev la"));
        network_tools::ip(QStringLiteral("addr add 10.0.0.5/24 dev la"));
        network_tools::ip(QStringLiteral("route add default via 10.0.0.1 dev la"));
    }

    // restart() and the wait for the meeting to be idle.
    bool startMeeting()
    {
        meeting->restart();
        return waitFor([&] { return meeting->status() == nuvel::Meeting::MeetingIdle; });
    }

    // The join request of a web client.
    QJsonObject connectRequest(const QString& uid, const QString& pin, const QString& meetingId = QString(),
                               const QString& branding = QStringLiteral("Marquel"),
                               const QJsonObject& extraNode = QJsonObject()) const
    {
        QJsonObject node {{"uid", uid}, {"name", uid + QStringLiteral(" laptop")}, {"deviceType", "webapp"}};
        for (auto it = extraNode.begin(); it != extraNode.end(); ++it)
            node.insert(it.key(), it.value());
        return {{"subject", "connect"},
                {"meetingId", meetingId.isNull() ? meeting->id() : meetingId},
                {"pin", pin},
                {"branding", branding},
                {"to", "admin-receiver"},
                {"body", QJsonObject {{"node", node}}}};
    }

    // Registration with the meeting's identifier and PIN.
    QJsonObject admittedRegistration(const QString& uid) const
    {
        return registration(uid, meeting->pin(), meeting->id());
    }

    static QTemporaryDir* folder;
    std::unique_ptr<nuvel::Meeting> meeting;
};

inline QTemporaryDir* MeetingFixture::folder = nullptr;
