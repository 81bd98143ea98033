/*
 * Runs a meeting for each test and lets browser pages join it as clients. SetUp prepares the
 * network, the settings and the injector before the meeting starts, because open() puts the
 * meeting's pin and id into the page's address. A test then takes a page through open(),
 * joinAndCall() and, where it needs the role, present(), each relying on the one before. Sessions
 * belong to the meeting and can vanish whenever a call ends, so they are looked up by uid.
 * TearDown closes the pages first and takes the rest down after them.
 */
#pragma once
// A real meeting whose clients are headless Chromium pages
// (tests/peers/webrtc_call_page.html) over the real local messenger; input
// reaches a recording injector. The messenger's fixed port needs the netns
// rig with its veth "la".
#include "app/core/settingsmanager.h"
#include "app/system/linuxapihelper.h"
#include "chromiumpeer.h"
#include "meeting/kinds/webrtcsession.h"
#include "meeting/sessionsmodel.h"
#include "meetingfixture.h"
#include "networktools.h"
#include "recordinginjector.h"
#include "rtc/peer.h"
#include "rtc/qvrtc.h"
#include "rtc/webrtccore.h"
#include "tests/rtc/interopanswerer.h"

#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

#include <memory>
#include <vector>

class WebRTCClientFixture : public MeetingFixture
{
protected:
    static void SetUpTestSuite()
    {
        setUpMeetingSuite({{QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")}});
    }

    void SetUp() override
    {
        // This has to come first: a failed ASSERT leaves SetUp at once, so the commands below do
        // not touch the network of a machine outside the rig.
        ASSERT_EQ(qgetenv("LUMARO_NETNS"), "1") << "needs the netns rig";
        // Flushed and set again so that each test starts from the same address. The route comes
        // last because its gateway is reached through the subnet the address brings.
        network_tools::ip(QStringLiteral("addr flush dev la"));
        network_tools::ip(QStringLiteral("addr add 10.0.0.5/24 dev la"));
        network_tools::ip(QStringLiteral("route add default via 10.0.0.1 dev la"));
        // The core is shared by the whole process, so it may still be running from an earlier test
        // and is started only when it is stopped.
        if (qvrtc::WebRTCCore::instance()->status() == qvrtc::WebRTCCore::Stopped)
            qvrtc::WebRTCCore::instance()->init();
        nuvel::SettingsManager::instance()->setModeratorMode(false);
        // Settings outlive a test. File sharing starts switched off here, and tests that need it
        // turn it on themselves.
        nuvel::SettingsManager::instance()->setFileSharing(false);
        // The helper is given the address of a member of this fixture, so TearDown has to take it
        // back before the fixture is destroyed.
        LinuxAPIHelper::setInputInjector(&injector);
        MeetingFixture::SetUp();
        ASSERT_TRUE(startMeeting());
    }
    void TearDown() override
    {
        // Closing the pages makes their sessions leave while the meeting and the injector still
        // exist, so input released on leaving has somewhere to go. The wait is bounded, and the
        // tear-down goes on even if a session remains.
        pages.clear();
        waitFor([&] { return meeting->sessions()->rowCount() == 0; }, 30000);
        LinuxAPIHelper::setInputInjector(nullptr);
        MeetingFixture::TearDown();
        qvrtc::QVRtc::instance()->clearPresenter();
    }

    ChromiumPeer& open(const QString& name, const QList<QPair<QString, QString>>& extra = {})
    {
        QUrlQuery query;
        query.addQueryItem("url", "wss://127.0.0.1:8443");
        query.addQueryItem("uid", name);
        query.addQueryItem("pin", meeting->pin());
        query.addQueryItem("channel", meeting->id());
        query.addQueryItem("flavour", "Marquel");
        query.addQueryItem("callId", QUuid::createUuid().toString(QUuid::WithoutBraces));
        query.addQueryItem("tracks", "0");
        query.addQueryItem("join", "1");
        for (const auto& item : extra)
            query.addQueryItem(item.first, item.second);
        // Held by pointer, so the reference returned stays valid when a later open() makes the
        // vector grow.
        pages.push_back(std::make_unique<ChromiumPeer>(query));
        return *pages.back();
    }

    // Null has two meanings here: no session has this uid, or the one that has it is not a
    // WebRTCSession.
    nuvel::WebRTCSession* sessionOf(const QString& uid)
    {
        nuvel::SessionsModel* sessions = meeting->sessions();
        for (int row = 0; row < sessions->rowCount(); ++row)
            if (nuvel::Session* session = sessions->sessionAt(row); session && session->uid() == uid)
                return qobject_cast<nuvel::WebRTCSession*>(session);
        return nullptr;
    }

    static bool hasEvent(ChromiumPeer& page, const QString& name) { return !page.events(name).isEmpty(); }

    // Registered, joined and called up: the session's call is connected and
    // the page's data channel open.
    nuvel::WebRTCSession* joinAndCall(ChromiumPeer& page, const QString& uid)
    {
        // Each step waits for the one before, and a null result means that some step ran out of
        // time or the session went away. Callers assert it and print the page's output to see
        // which.
        if (!waitFor([&] { return hasEvent(page, "registered"); }, 60000))
            return nullptr;
        page.command("connect");
        if (!waitFor([&] { return sessionOf(uid) != nullptr; }, 30000))
            return nullptr;
        // The session goes if the call does not come up in time.
        QPointer<nuvel::WebRTCSession> session = sessionOf(uid);
        page.command("call-up");
        // The guarded pointer turns null when the session is deleted, so the wait ends early in
        // that case and the second test tells it from success.
        if (!waitFor([&] { return !session || session->call() != nullptr; }, 30000) || !session)
            return nullptr;
        // Possible only now, because the pipeline belongs to the call, which did not exist before
        // the call-up.
        InteropAnswerer::addLoopbackAddress(session->call()->peerForTesting()->pipeline()->webrtcbin());
        const auto connected = [&] {
            // A session that has gone also ends this wait; data() below is then null, so the
            // caller still sees a failure.
            return !session || (session->status() == nuvel::Session::SessionConnected && hasEvent(page, "channel-open"));
        };
        if (!waitFor(connected, 60000))
            return nullptr;
        return session.data();
    }

    // The page may see its channel open before the receiver's side is: a
    // mouse record (button 1 at 100,50) is sent until one arrives. The number
    // of records the page then holds.
    int probeChannel(ChromiumPeer& page, nuvel::WebRTCSession* session)
    {
        const bool arrived = waitFor(
            [&] {
                // The inner wait of 500 ms paces the sending, so several records may be under way
                // when the first arrives. The second's pause after success lets the stragglers in,
                // so that callers can use the count as a fixed starting index.
                session->sendMouseEvent(true, 1, 1, 0, false, 100, 50);
                return waitFor([&] { return !page.events("raw").isEmpty(); }, 500);
            },
            30000);
        if (!arrived)
            return -1;
        QTest::qWait(1000);
        return page.events("raw").size();
    }

    bool present(ChromiumPeer& page, nuvel::WebRTCSession* session)
    {
        page.command("active-display");
        // Both sides are checked, the meeting's choice and the session's own flag, as either could
        // change before the other.
        return waitFor([&] { return meeting->presenter() == session && session->activeDisplay(); }, 30000);
    }

    RecordingInjector injector;
    std::vector<std::unique_ptr<ChromiumPeer>> pages;
};
