// The analytics words and the small decisions behind them, as tables.
#include "analytics/analyticsmanager.h"
#include "analytics/analyticsmeeting.h"
#include "analytics/deviceinfoutils.h"
#include "analytics/osinfoutils.h"
#include "analytics/qvanalyticsvocabulary.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMetaEnum>
#include <QTemporaryDir>

#include <cmath>

using namespace nuvel::qvanalytics;
using nuvel::AnalyticsManager;

namespace {

// The rows stand in the order of the enum, since the loop pairs row i with enum key i. A new event
// needs its row at the same position.
TEST(AnalyticsVocabulary, EveryEventHasItsName)
{
    const std::pair<QVAnalyticsEvent::QVEvent, const char*> names[] = {
        {QVAnalyticsEvent::JoinMeeting, "join-meeting"},
        {QVAnalyticsEvent::ReceiverMeetingDuration, "receiver-meeting-duration"},
        {QVAnalyticsEvent::ClientMeetingDuration, "client-meeting-duration"},
        {QVAnalyticsEvent::ClientShareScreen, "client-share-screen"},
        {QVAnalyticsEvent::EnableGridView, "enable-grid-view"},
        {QVAnalyticsEvent::UserSession, "user-session"},
        {QVAnalyticsEvent::TeacherInviteAttendee, "teacher-invite-attendee"},
        {QVAnalyticsEvent::ClientShareScreenPause, "client-share-screen-pause"},
        {QVAnalyticsEvent::ClientDrawWhiteboard, "client-draw-whiteboard"},
        {QVAnalyticsEvent::ClientDrawStream, "client-draw-stream"},
        {QVAnalyticsEvent::ReceiverInviteToPresent, "receiver-invite-to-present"},
        {QVAnalyticsEvent::ClientAcceptInvitationToPresent, "client-accept-invitation-to-present"},
        {QVAnalyticsEvent::RoomNameChanged, "room-name-changed"},
        {QVAnalyticsEvent::LanguageChanged, "language-changed"},
        {QVAnalyticsEvent::UpdateButtonPressed, "update-button-pressed"},
        {QVAnalyticsEvent::HomeConfigButtonPressed, "home-config-button-pressed"},
        {QVAnalyticsEvent::CreateNewSessionButtonPressed, "create-new-session-button-pressed"},
        {QVAnalyticsEvent::SetFloatingIdOn, "set-floating-id-on"},
    };
    const QMetaEnum meta = QMetaEnum::fromType<QVAnalyticsEvent::QVEvent>();
    // Stops the test when an event was added without a row or the other way round; otherwise
    // names[i] could run past the table.
    ASSERT_EQ(meta.keyCount(), int(std::size(names)));
    for (int i = 0; i < meta.keyCount(); ++i) {
        // The values must run from 0 without gaps, so inserting an event in the middle shows up
        // here.
        EXPECT_EQ(meta.value(i), i) << meta.key(i);
        EXPECT_EQ(QVAnalyticsEvent::eventName(names[i].first), QLatin1String(names[i].second)) << meta.key(i);
    }
    EXPECT_STREQ(meta.valueToKey(QVAnalyticsEvent::RoomNameChanged), "RoomNameChanged");
    // Pins the last number: 18 events, counted from 0, end at 17.
    EXPECT_EQ(int(QVAnalyticsEvent::SetFloatingIdOn), 17);
}

// The id text is the type and the platform joined by a hyphen, so "client-macos" must split into
// "client" and "macos".
TEST(AnalyticsVocabulary, AppIdsSplitIntoTypeAndPlatform)
{
    struct Row { QVAnalyticsAppId::QVAppId id; const char* text; const char* type; const char* platform; };
    const Row rows[] = {
        {QVAnalyticsAppId::ReceiverWindows, "receiver-windows", "receiver", "windows"},
        {QVAnalyticsAppId::ReceiverAndroid, "receiver-android", "receiver", "android"},
        {QVAnalyticsAppId::ClientWindows, "client-windows", "client", "windows"},
        {QVAnalyticsAppId::ClientAndroid, "client-android", "client", "android"},
        {QVAnalyticsAppId::ClientMacos, "client-macos", "client", "macos"},
        {QVAnalyticsAppId::ClientIphone, "client-iphone", "client", "iphone"},
        {QVAnalyticsAppId::ClientIpad, "client-ipad", "client", "ipad"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(QVAnalyticsAppId::appIdText(row.id), QLatin1String(row.text));
        EXPECT_EQ(QVAnalyticsAppId::appType(row.id), QLatin1String(row.type)) << row.text;
        EXPECT_EQ(QVAnalyticsAppId::appPlatform(row.id), QLatin1String(row.platform)) << row.text;
    }
    EXPECT_EQ(AnalyticsMeeting::kindText(AnalyticsMeeting::Pub), "pub");
    EXPECT_EQ(AnalyticsMeeting::kindText(AnalyticsMeeting::Sub), "sub");
}

// The two mappings are independent and merely share rows: the channel decides the namespace, the
// edition the flavour. An unknown channel falls back to "mrq-devel" and an unknown edition to
// "vanilla", which is why "alpha" with "oem" gives a known namespace but the fallback flavour.
TEST(AnalyticsVocabulary, ChannelAndEditionGiveNamespaceAndFlavour)
{
    struct Row { const char* channel; const char* edition; const char* ns; const char* flavour; };
    const Row rows[] = {
        {"released", "tarvo", "mrq-prod", "tarvo"},
        {"beta", "lumaro", "mrq-beta", "lumaro"},
        {"alpha", "oem", "mrq-alpha", "vanilla"},
        {"Released", "Lumaro", "mrq-devel", "vanilla"}, // exact and case-sensitive
        {"", "", "mrq-devel", "vanilla"},
        {"nightly", "kelm", "mrq-devel", "vanilla"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(QVAnalyticsTrackerName::trackerNamespace(AnalyticsManager::trackerNameForChannel(row.channel)),
                  QLatin1String(row.ns)) << row.channel;
        EXPECT_EQ(QVAnalyticsFlavour::flavourText(AnalyticsManager::flavourForEdition(row.edition)),
                  QLatin1String(row.flavour)) << row.edition;
    }
}

// The class comes from the pixel diagonal divided by the smaller of the two densities. For
// 1920x1080 at 96 that is about 2203 / 96 = 22.9 inches, a desktop. The limit of 7 inches still
// belongs to "mobile": 1344 / 192 is exactly 7. Where the result is not a number, the class is
// "large_screen".
TEST(AnalyticsProbes, ScreenClassFollowsTheDiagonalInInches)
{
    struct Row { QSize pixels; qreal dpiX; qreal dpiY; const char* screenClass; };
    const Row rows[] = {
        {{3840, 2160}, 96, 96, "large_screen"}, // 45.9"
        {{1920, 1080}, 96, 96, "desktop"},      // 22.9"
        {{1280, 800}, 160, 160, "tablet"},      // 9.4"
        {{1080, 1920}, 320, 320, "mobile"},     // 6.9"
        {{1920, 1080}, 96, 120, "desktop"},
        {{3000, 2000}, 120, 96, "large_screen"}, // the smaller density counts: 37.6", not 30.0"
        {{3000, 2000}, 96, 120, "large_screen"},
        {{1344, 0}, 192, 192, "mobile"},        // exactly 7"
        {{0, 0}, 0, 0, "large_screen"},         // 0/0 is not a number
        {{1920, 1080}, std::nan(""), 96, "large_screen"},
        {{1920, 1080}, 96, std::nan(""), "large_screen"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OsInfoUtils::screenClassFor(row.pixels, row.dpiX, row.dpiY), QLatin1String(row.screenClass))
            << row.pixels.width() << "x" << row.pixels.height() << " at " << row.dpiX << "/" << row.dpiY;
    // The theme is not probed for in this check; the expected answer is the plain fallback word.
    EXPECT_EQ(OsInfoUtils().theme(), "unknown");
}

// A failed ASSERT returns from this helper only, and the calling test goes on with its own checks,
// though it is marked as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(AnalyticsProbes, DeviceFieldsAreTrimmedAndUnknownWhenMissingOrEmpty)
{
    // Vendor and model are judged separately: in the last row an empty vendor file gives "unknown"
    // while the model is still read and trimmed.
    struct Row { const char* vendor; const char* model; const char* expectVendor; const char* expectModel; };
    // nullptr: the file is missing.
    const Row rows[] = {
        {"QEMU\n", "Standard PC (Q35 + ICH9, 2009)\n", "QEMU", "Standard PC (Q35 + ICH9, 2009)"},
        {"  \n", nullptr, "unknown", "unknown"},
        {"", " Dell Inc. \t\n", "unknown", "Dell Inc."},
    };
    for (const Row& row : rows) {
        // Each row gets a folder of its own, so a file written for an earlier row cannot stand in
        // for one that should be missing.
        QTemporaryDir dmi;
        // The pointer is tested, not the text: "" still creates an empty file, which is a
        // different case from no file at all, though both must end as "unknown".
        if (row.vendor)
            writeFile(dmi.filePath("sys_vendor"), row.vendor);
        if (row.model)
            writeFile(dmi.filePath("product_name"), row.model);
        const nlohmann::json expected = {{"vendor", row.expectVendor}, {"model", row.expectModel}};
        // The folder is passed in, so the probe reads the files written above and not those of the
        // machine.
        EXPECT_EQ(DeviceInfoUtils(dmi.path()).deviceInfo().to_json(), expected);
    }
    // A folder that cannot be read at all.
    EXPECT_EQ(DeviceInfoUtils(QStringLiteral("/nonexistent/dmi")).deviceInfo().to_json(),
              (nlohmann::json{{"vendor", "unknown"}, {"model", "unknown"}}));
}

} // namespace
