// The local meeting's advertisement as the other end of the avahi rig sees it
// (avahi-browse on the peer side).
#include "meetingfixture.h"

#include "app/core/appconfigurationmanager.h"
#include "app/system/bonjourservicechecker.h"
#include "avahipeer.h"
#include "logcapture.h"

#include <QTest>

using nuvel::BonjourServiceChecker;
using nuvel::Meeting;

namespace {

bool advertised(const QString& name)
{
    const QString type = nuvel::AppConfigurationManager::instance()->resolveRegisterType();
    for (const avahi_peer::Service& service : avahi_peer::browse(type))
        if (service.name == name && service.txt.value("meeting") == name)
            return true;
    return false;
}

class MeetingAdvertisement : public MeetingFixture
{
protected:
    static void SetUpTestSuite() { setUpMeetingSuite({{QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")}}); }
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "needs the avahi rig";
        MeetingFixture::SetUp();
    }
};

TEST_F(MeetingAdvertisement, FirstLocalMeetingIsAdvertisedOnceTheCheckerReportsRunning)
{
    // The checker starts from "stopped" and answers only after the meeting exists.
    ASSERT_EQ(meeting->bonjourChecker()->status(), BonjourServiceChecker::SERVICE_STATUS_STOPPED);
    ASSERT_TRUE(startMeeting());
    EXPECT_EQ(meeting->hostAddress(), qEnvironmentVariable("LUMARO_RIG_ADDR"));
    ASSERT_TRUE(waitFor([&] { return advertised(meeting->id()); }, 60000));
    EXPECT_EQ(meeting->bonjourChecker()->status(), BonjourServiceChecker::SERVICE_STATUS_RUNNING);
}

TEST_F(MeetingAdvertisement, WithoutTheDaemonNothingIsAdvertisedUntilItRuns)
{
    ASSERT_TRUE(avahi_peer::control("stop"));
    LogCapture log;
    ASSERT_TRUE(startMeeting());
    ASSERT_TRUE(waitFor([&] { return log.contains("Bonjour service is not running"); }));
    QTest::qWait(2000);
    EXPECT_FALSE(advertised(meeting->id()));

    ASSERT_TRUE(avahi_peer::control("start"));
    meeting->bonjourChecker()->check();
    ASSERT_TRUE(waitFor([&] { return advertised(meeting->id()); }, 60000));
}

} // namespace
