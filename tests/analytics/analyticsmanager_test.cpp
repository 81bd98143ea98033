// Usage analytics end to end: the manager, the controller and the library
// against the local collector, which decodes what arrives on its own. Runs
// under Xvfb at 1920x1080 with TZ=Europe/Berlin. The manager is a process
// singleton, so each start-up case is a process of its own (see CMakeLists).
#include "analytics/analyticsmanager.h"
#include "app/core/appconfigurationmanager.h"
#include "app/analyticsusagereporter.h"
#include "app/core/settingsmanager.h"
#include "app/core/translationsmanager.h"
#include "logcapture.h"
#include "libs/analytics/contexts.h"
#include "libs/analytics/events.h"
#include "testtools.h"
#include "tests/libs/analytics/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using nuvel::AnalyticsManager;
using nuvel::qvanalytics::QVAnalyticsEvent;

namespace {

// Spelled out here because this context is added by the library, not built from one of the
// contexts classes.
const char* const kSessionSchema = "iglu:com.snowplowanalytics.snowplow/client_session/jsonschema/1-0-1";

enum class DataFolder { Writable, Unwritable };

// One run's world: temporary HOME and XDG folders, the configuration file and
// the collector. Set up once per process, before the manager's first use.
class TestRun
{
public:
    // The arguments count only in the first call of a process; later calls return the same run and
    // ignore theirs. A test that needs a special folder or collector must therefore be the first
    // to call this.
    static TestRun& get(DataFolder data = DataFolder::Writable, const QString& collector = QStringLiteral("<local>"))
    {
        static TestRun run(data, collector);
        return run;
    }

    analytics_test::Collector collector;
    QTemporaryDir base;
    QString dataHome;

private:
    // The collector and the temporary folder are members built before this body runs, so the
    // collector's address is already known when the configuration is written. The environment is
    // set first, because the paths derived from it must point into the temporary folder.
    TestRun(DataFolder data, const QString& endpoint)
    {
        qputenv("HOME", base.filePath(QStringLiteral("home")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", base.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("LUMARO_SETTINGS_DIR", base.filePath(QStringLiteral("settings")).toLocal8Bit());
        dataHome = base.filePath(QStringLiteral("data"));
        if (data == DataFolder::Unwritable) {
            // A plain file where the folder should be: no one, root included, can create it.
            QFile blocker(dataHome);
            blocker.open(QIODevice::WriteOnly);
            // The path now leads through a plain file, as in data/below-a-file, so creating the
            // folder fails whatever the rights of the user.
            dataHome += QStringLiteral("/below-a-file");
        }
        qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
        // Only the marker "<local>" is replaced by the running collector's address. Any other
        // text, an empty one included, is taken as it stands, which lets a test configure an empty
        // collector.
        const QString url = endpoint == QLatin1String("<local>") ? QString::fromStdString(collector.url()) : endpoint;
        QList<QPair<QString, QString>> values {{QStringLiteral("app/channel"), QStringLiteral("beta")},
                                               {QStringLiteral("app/release"), QStringLiteral("lumaro")}};
        // "<default>": the key is not in the file, as on an unconfigured receiver.
        if (endpoint != QLatin1String("<default>"))
            values.append({QStringLiteral("analytics/collector"), url});
        testing_tools::setUpConfiguration(base.filePath(QStringLiteral("system")), values);
        // install is handed a pointer to the reporter; being static, the reporter outlives this
        // constructor and stays valid for the rest of the process.
        static nuvel::AnalyticsUsageReporter reporter;
        nuvel::UsageReporter::install(&reporter);
    }
};

// Takes the id out of the inner data object; the outer one pairs that object with its schema.
std::string eventId(const nlohmann::json& event)
{
    return event["ue"]["data"]["data"]["id"];
}

// Keeps the order in which the contexts were sent, so a comparison with a list also checks their
// order.
std::vector<std::string> schemas(const nlohmann::json& event)
{
    std::vector<std::string> out;
    for (const auto& c : event["cx"]["data"])
        out.push_back(c["schema"]);
    return out;
}

// Runs each test against the one manager and collector of the process. What earlier tests sent
// stays in the collector, so the fixture remembers how many events it has already seen and reads
// only what comes after them.
class AnalyticsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This has to come before instance(): the manager decides at its first use whether and
        // where it sends, and by then the environment and configuration must be in place.
        TestRun::get();
        manager = AnalyticsManager::instance();
        // Time stands still until a test changes now, so durations come out exact without waiting.
        // The lambda refers to this fixture, which is why each test installs its own clock.
        manager->setClock([this] { return now; });
        seen = TestRun::get().collector.acceptedEvents().size();
    }

    // The next n events that reach the collector, in order.
    std::vector<nlohmann::json> next(size_t n)
    {
        const auto& collector = TestRun::get().collector;
        // A timeout is recorded as a failure but does not stop the test, so what follows must cope
        // with too few events.
        EXPECT_TRUE(analytics_test::waitUntil([&] { return collector.acceptedEvents().size() >= seen + n; }, 30s))
            << "waiting for " << n << " events";
        auto all = collector.acceptedEvents();
        // Both ends are clamped to what has arrived. With seen at 4, n at 3 and only 6 events
        // there, this returns 2 events and moves seen to 6, instead of reading past the end.
        // Callers that index the result check its size first.
        std::vector<nlohmann::json> out(all.begin() + std::min(seen, all.size()),
                                        all.begin() + std::min(seen + n, all.size()));
        seen += out.size();
        return out;
    }

    std::vector<std::string> nextIds(size_t n)
    {
        std::vector<std::string> ids;
        for (const auto& e : next(n))
            ids.push_back(eventId(e));
        return ids;
    }

    // Events travel in order: a marker after a call shows what the call sent.
    std::vector<std::string> idsUpToMarker()
    {
        // No test can wait for an event that should not come. If the call under test sent nothing,
        // the marker is the next event to arrive, and the returned list holds the marker alone.
        manager->trackEvent(QVEvent::UpdateButtonPressed);
        std::vector<std::string> ids;
        // The limit ends the loop if the marker never shows up. Should an event fail to arrive in
        // time, nextIds returns an empty list and at(0) throws, which fails the test.
        for (int i = 0; i < 10; ++i) {
            ids.push_back(nextIds(1).at(0));
            if (ids.back() == "update-button-pressed")
                break;
        }
        return ids;
    }

    using QVEvent = QVAnalyticsEvent;
    AnalyticsManager* manager = nullptr;
    // Milliseconds, as the manager's clock reads them; starts at 0 again for each test, since
    // every test gets a new fixture.
    qint64 now = 0;
    // Number of collector events already consumed, counted from the start of the process.
    size_t seen = 0;
};

// Reads the machine's own values separately from the code under test, with the same fallback: a
// file that cannot be opened or holds only white space counts as "unknown". The test thus passes
// on any machine, also one without these files.
std::string sysfs(const char* name)
{
    QFile file(QStringLiteral("/sys/class/dmi/id/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    return text.isEmpty() ? "unknown" : text.toStdString();
}

TEST_F(AnalyticsManagerTest, AnEventCarriesTheFiveGlobalContextsInOrder)
{
    manager->trackEvent(QVEvent::RoomNameChanged);
    const auto got = next(1);
    ASSERT_EQ(got.size(), 1u);
    const auto& event = got[0];
    EXPECT_EQ(event["ue"]["data"]["schema"], events::ActionEvent("").schema());
    // The whole object is compared, so an additional field would fail the test as well as a wrong
    // id.
    EXPECT_EQ(event["ue"]["data"]["data"], (nlohmann::json{{"id", "room-name-changed"}}));
    EXPECT_EQ(event["payload"]["aid"], "receiver-windows");
    EXPECT_EQ(event["payload"]["tna"], "mrq-beta");

    // Ours, then the library's own session context.
    const auto cx = event["cx"]["data"];
    // The contexts are built with empty arguments because only their schema names are needed here.
    EXPECT_EQ(schemas(event), (std::vector<std::string>{contexts::OsInfo("", "", "", "", "", "", "").schema(),
                                                        contexts::AppInfo("", "", "").schema(),
                                                        contexts::DisplayInfo("").schema(),
                                                        contexts::MarquelAppInfo("", "").schema(),
                                                        contexts::DeviceInfo("", "").schema(), kSessionSchema}));
    // Stops the test here if a context is missing, since the checks below index into the list.
    ASSERT_EQ(cx.size(), 6u);

    const auto& os = cx[0]["data"];
    EXPECT_EQ(os["timezone"], "europe/berlin");
    EXPECT_EQ(os["platform_type"], "desktop"); // 1920x1080 at Xvfb's 96 dots per inch
    EXPECT_EQ(os["platform_vendor"], "unknown");
    EXPECT_EQ(os["theme"], "unknown");
    // Name and version are asked from Qt at run time, because they differ from one test machine to
    // the next.
    EXPECT_EQ(os["name"], QSysInfo::productType().toStdString());
    EXPECT_EQ(os["version"], QSysInfo::kernelVersion().toStdString());
    EXPECT_EQ(cx[1]["data"], (nlohmann::json{{"flavour", "lumaro"}, {"version", "2.25.0"}, {"revision", "0"}}));
    EXPECT_EQ(cx[2]["data"], (nlohmann::json{{"window_size", "1920x1080"}}));
    EXPECT_EQ(cx[3]["data"], (nlohmann::json{{"type", "receiver"}, {"platform", "windows"}}));
    EXPECT_EQ(cx[4]["data"], (nlohmann::json{{"vendor", sysfs("sys_vendor")}, {"model", sysfs("product_name")}}));

    // The store is where the program's local data goes, as the sqlite3 tool reads it.
    const QString db = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/events.db";
    EXPECT_TRUE(db.startsWith(TestRun::get().dataHome));
    // The text is compared exactly, including the spaces the tool puts between its columns, and so
    // also shows that there are no further tables.
    EXPECT_EQ(analytics_test::sqliteCli(db.toStdString(), ".tables"), "events    sessions");
}

// Each case starts a meeting, moves the clock and reads the one duration event that results.
// Minutes are cut off, not rounded: 150000 ms are two and a half minutes and give 2.
TEST_F(AnalyticsManagerTest, MeetingDurationsInWholeMinutes)
{
    LogCapture log;
    // A stop without a start sends nothing.
    manager->stopMeetingTracking(true);
    EXPECT_EQ(idsUpToMarker(), (std::vector<std::string>{"update-button-pressed"}));
    EXPECT_EQ(log.count("No meeting is being tracked"), 1);

    struct Case {
        const char* name;
        qint64 lastLeavesAtMs; // -1: the last session never left
        qint64 stopAtMs;
        bool measureNow;
        int mins;
    };
    const Case cases[] = {
        {"stop while sessions are listed", -1, 150000, true, 2},
        {"stop after the last session left", 5 * 60000, 9 * 60000, false, 5},
        {"stop without a measured end", -1, 7 * 60000 + 30000, false, 7},
        {"a measured end is ignored when measuring now", 60000, 3 * 60000, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start is deliberately not 0, so a duration computed from the absolute time instead
        // of the difference would come out wrong.
        now = 1000000;
        const qint64 start = now;
        manager->startMeetingTracking(QStringLiteral("m-1"), true, false, true);
        if (c.lastLeavesAtMs >= 0) {
            now = start + c.lastLeavesAtMs;
            // Asking for the duration also sets the measured end. In the second case it is asked
            // at 5 minutes and the stop comes at 9 with measureNow false, and the event still says
            // 5. With measureNow true, as in the last case, the 1 minute measured here gives way
            // to the 3 at the stop.
            EXPECT_EQ(manager->meetingDurationMinutes(), c.lastLeavesAtMs / 60000);
        }
        now = start + c.stopAtMs;
        manager->stopMeetingTracking(c.measureNow);
        const auto got = next(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["ue"]["data"]["schema"], events::DurationEvent("", 0, 0, 0).schema());
        // Seconds stay 0 even when time is left over: in the third case 7 minutes and 30 seconds
        // are reported as 7 minutes.
        EXPECT_EQ(got[0]["ue"]["data"]["data"],
                  (nlohmann::json{{"id", "receiver-meeting-duration"}, {"hours", 0}, {"mins", c.mins}, {"secs", 0}}));
        // The meeting's context comes first, also on its own duration event.
        EXPECT_EQ(got[0]["cx"]["data"][0]["data"],
                  (nlohmann::json{{"id", "m-1"}, {"lobby", true}, {"local", true}, {"moderator", false},
                                  {"kind", "pub"}, {"floating_id", false}}));
    }
}

// Starts a second meeting 4 minutes into the first and stops 1 minute later. Context and start
// time must both remain those of the first meeting, hence 5 minutes and the id "first".
TEST_F(AnalyticsManagerTest, ASecondStartKeepsTheFirstMeeting)
{
    LogCapture log;
    manager->startMeetingTracking(QStringLiteral("first"), false, true, false);
    now += 4 * 60000;
    manager->startMeetingTracking(QStringLiteral("second"), true, false, true);
    EXPECT_EQ(log.count("Meeting already tracked"), 1);
    manager->trackEvent(QVEvent::EnableGridView);
    now += 60000;
    manager->stopMeetingTracking(true);
    // Sent after the stop on purpose, to show that the meeting's context no longer travels along.
    manager->trackEvent(QVEvent::ReceiverInviteToPresent);

    const auto got = next(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(eventId(got[0]), "enable-grid-view");
    const auto meeting = nlohmann::json{{"id", "first"}, {"lobby", false}, {"local", false}, {"moderator", true},
                                        {"kind", "pub"}, {"floating_id", false}};
    // The first two events belong to the meeting: one sent while it ran, the other its own
    // duration event. Each carries 7 contexts, the meeting's in front of the usual 6.
    for (int i : {0, 1}) {
        ASSERT_EQ(got[i]["cx"]["data"].size(), 7u);
        EXPECT_EQ(schemas(got[i])[0], contexts::Meeting("", false, false, false, "", false).schema());
        EXPECT_EQ(got[i]["cx"]["data"][0]["data"], meeting);
    }
    EXPECT_EQ(got[1]["ue"]["data"]["data"]["mins"], 5); // timed from the first start
    // After the stop the meeting context is gone.
    EXPECT_EQ(eventId(got[2]), "receiver-invite-to-present");
    EXPECT_EQ(got[2]["cx"]["data"].size(), 6u);
}

TEST_F(AnalyticsManagerTest, InvokablesSendTheirButtonEvents)
{
    manager->newMeetingPressed();
    manager->homeConfigPressed();
    manager->updateButtonPressed();
    // Comparing one list checks the event of each button and the order in which they were sent.
    EXPECT_EQ(nextIds(3), (std::vector<std::string>{"create-new-session-button-pressed", "home-config-button-pressed",
                                                     "update-button-pressed"}));
}

TEST_F(AnalyticsManagerTest, FloatingIdSwitchedOnIsReportedBeforeItsChangeSignal)
{
    nuvel::SettingsManager* settings = nuvel::SettingsManager::instance();
    // The settings object is shared by the whole process, so the test first brings the switch to a
    // known state. Neither this nor switching off may report anything, which the marker confirms.
    settings->setFloatingID(false);
    ASSERT_EQ(idsUpToMarker(), (std::vector<std::string>{"update-button-pressed"}));

    // The handler's own event lands after whatever was reported before the signal.
    QObject::connect(settings, &nuvel::SettingsManager::floatingIDChanged, manager,
                     [this] { manager->trackEvent(QVEvent::HomeConfigButtonPressed); });
    settings->setFloatingID(true);
    EXPECT_EQ(nextIds(2), (std::vector<std::string>{"set-floating-id-on", "home-config-button-pressed"}));
    settings->setFloatingID(true); // unchanged: no signal, no event
    settings->setFloatingID(false);
    // Of the two calls only the switch to false raised the signal, so the handler's event appears
    // once. No set-floating-id event comes with it, because only switching on is reported.
    EXPECT_EQ(idsUpToMarker(), (std::vector<std::string>{"home-config-button-pressed", "update-button-pressed"}));
    // The connection hangs on the manager, which outlives this test, while the lambda uses the
    // fixture. Left in place, it would run on a destroyed object at the next change of the
    // setting.
    QObject::disconnect(settings, &nuvel::SettingsManager::floatingIDChanged, manager, nullptr);
}

TEST_F(AnalyticsManagerTest, ChoosingALanguageIsReportedOnce)
{
    QQmlEngine engine;
    nuvel::TranslationsManager translations(&engine);
    translations.loadLanguages(); // the start language is no choice
    ASSERT_EQ(translations.language(), "English");
    translations.setLanguage(QStringLiteral("Deutsch"));
    // Choosing the language that is already set must not count as a second choice.
    translations.setLanguage(QStringLiteral("Deutsch"));
    EXPECT_EQ(idsUpToMarker(), (std::vector<std::string>{"language-changed", "update-button-pressed"}));
}

// Separate processes: the start-up decides once per run.

TEST(AnalyticsStartUp, UnwritableDataFolderLogsOnceAndSendsNothing)
{
    // The capture has to exist before instance() is called, because the message is logged while
    // the manager starts up.
    LogCapture log;
    TestRun& run = TestRun::get(DataFolder::Unwritable);
    AnalyticsManager* manager = AnalyticsManager::instance();
    EXPECT_EQ(log.count("usage analytics is off for this run"), 1) << log.lines().join('\n').toStdString();
    // The calls below go through the ways events are normally caused: directly, through a meeting
    // and through a setting. None may send while analytics is off.
    manager->trackEvent(QVAnalyticsEvent::RoomNameChanged);
    manager->startMeetingTracking(QStringLiteral("m"), false, false, true);
    manager->stopMeetingTracking(true);
    nuvel::SettingsManager::instance()->setFloatingID(true);
    // Sending would start at once; give it far longer than it takes when the store works.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(run.collector.requests().empty());
    // Still one message after all these calls: the manager reports the problem at start-up and not
    // again for each event.
    EXPECT_EQ(log.count("usage analytics is off for this run"), 1);
}

// Here the key is present in the configuration but its value is empty, unlike the default case
// below, where the key is left out.
TEST(AnalyticsStartUp, EmptyCollectorLeavesAnalyticsOff)
{
    LogCapture log;
    TestRun& run = TestRun::get(DataFolder::Writable, QString());
    AnalyticsManager* manager = AnalyticsManager::instance();
    EXPECT_EQ(log.count("No collector configured"), 1);
    manager->trackEvent(QVAnalyticsEvent::RoomNameChanged);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(run.collector.requests().empty());
    // The data folder is writable in this run, so a missing store shows that the manager never
    // opened one, not that it failed to.
    EXPECT_FALSE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/events.db"));
}

// The built-in collector lies in the reserved .invalid domain: nothing is
// stored, looked up or sent.
TEST(AnalyticsStartUp, TheDefaultCollectorLeavesAnalyticsOff)
{
    LogCapture log;
    TestRun& run = TestRun::get(DataFolder::Writable, QStringLiteral("<default>"));
    // The premise of the test: with a built-in address outside that domain the checks below would
    // have no meaning, so it stops here.
    ASSERT_TRUE(nuvel::AppConfigurationManager::instance()->analyticsCollector().endsWith(".invalid"));
    AnalyticsManager* manager = AnalyticsManager::instance();
    EXPECT_EQ(log.count("The collector lies in the reserved .invalid domain: usage analytics is off"), 1)
        << log.lines().join('\n').toStdString();
    manager->trackEvent(QVAnalyticsEvent::RoomNameChanged);
    manager->startMeetingTracking(QStringLiteral("m"), false, false, true);
    // A meeting is started and stopped too, because its duration event is sent by the manager
    // itself and not by a trackEvent call of the test.
    manager->stopMeetingTracking(true);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(run.collector.requests().empty());
    EXPECT_FALSE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/events.db"));
}

} // namespace
