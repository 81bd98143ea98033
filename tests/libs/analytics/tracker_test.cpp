/*
 * Runs the real tracker, its SQLite event store and its emitter against a local collector process.
 * Events go from track() into the database, the emitter posts them in batches, and rows leave the
 * database once the collector has taken or finally refused them. The tests therefore watch two
 * sides: the collector's log for what arrived, and the row count for what is still owed. Most
 * tests set the collector's mode before start(), so that the first send already meets it. Sending
 * happens in the background, hence the polling with generous limits.
 */
#include "libs/analytics/qvsqlitestorage.h"
#include "libs/analytics/tracker.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using analytics_test::waitUntil;

TEST(AnalyticsNetworkConfiguration, CollectorAddresses)
{
    struct Case
    {
        const char* url;
        const char* endpoint; // nullptr: refused
    };
    // A trailing slash is dropped before the fixed path is added, so /base/ does not give a double
    // slash, and a bare host name gets https. The refused ones are an empty address, a scheme
    // other than http or https, a missing host and a host with a space.
    const Case cases[] = {
        {"http://127.0.0.1:9", "http://127.0.0.1:9/com.snowplowanalytics.snowplow/tp2"},
        {"http://127.0.0.1:9/base/", "http://127.0.0.1:9/base/com.snowplowanalytics.snowplow/tp2"},
        {"collector.example.invalid", "https://collector.example.invalid/com.snowplowanalytics.snowplow/tp2"},
        {"", nullptr},
        {"ftp://127.0.0.1/", nullptr},
        {"http://", nullptr},
        {"http://exa mple/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.endpoint)
            EXPECT_EQ(snowplow::NetworkConfiguration(c.url).endpoint, c.endpoint);
        else
            EXPECT_THROW(snowplow::NetworkConfiguration{c.url}, std::invalid_argument);
    }
}

// A tracker with short retry intervals, talking to the local collector.
class TrackerTest : public ::testing::Test
{
protected:
    // Must run before track() or any use of m_store, which are null until then. Events and session
    // data share one database file.
    void start(std::chrono::milliseconds retry_initial)
    {
        m_store = std::make_shared<analytics::QVSqliteStorage>(m_dir.file("events.db"));
        snowplow::EmitterConfiguration emitter(m_store);
        emitter.batch_size = 500;
        emitter.retry_initial = retry_initial;
        emitter.retry_max = 10s;
        m_tracker = snowplow::Tracker::create(snowplow::TrackerConfiguration("tracker-test", "app"),
                                              snowplow::NetworkConfiguration(m_collector.url()), emitter,
                                              snowplow::SessionConfiguration(m_dir.file("events.db"), 60000, 60000),
                                              m_store);
    }

    // The extra text serves to make an event as large as a test needs; when empty, its key is left
    // out.
    std::string track(const std::string& id, const std::string& extra = {})
    {
        nlohmann::json body = {{"id", id}};
        if (!extra.empty())
            body["extra"] = extra;
        return m_tracker->track(snowplow::SelfDescribingEvent({"iglu:com.x/e/jsonschema/1-0-0", body}));
    }

    // The outer "data" is the self-describing envelope and the inner one the event body given to
    // track(). Ids stay in arrival order with repeats kept, which is how an event sent twice shows
    // up.
    std::vector<std::string> acceptedIds() const
    {
        std::vector<std::string> ids;
        for (const auto& e : m_collector.acceptedEvents())
            ids.push_back(e["ue"]["data"]["data"]["id"]);
        return ids;
    }

    analytics_test::TempDir m_dir;
    analytics_test::Collector m_collector;
    std::shared_ptr<analytics::QVSqliteStorage> m_store;
    // Declared last and so released first, while the collector and the folder with the database
    // still exist.
    std::shared_ptr<snowplow::Tracker> m_tracker;
};

TEST_F(TrackerTest, FailedSendsKeepRowsAndRetryWithGrowingIntervals)
{
    m_collector.setMode("500");
    start(250ms);
    track("a");
    track("b");
    // Four requests are needed to measure three gaps.
    ASSERT_TRUE(waitUntil([&] { return m_collector.requests().size() >= 4; }, 30s));
    EXPECT_EQ(m_store->count_all_event_rows(), 2);

    const auto requests = m_collector.requests();
    std::vector<double> gaps;
    for (size_t i = 1; i < 4; ++i)
        gaps.push_back(requests[i]["t"].get<double>() - requests[i - 1]["t"].get<double>());
    // The waits double from 250 ms; only lower bounds, since a loaded machine
    // can stretch any gap.
    EXPECT_GE(gaps[0], 0.2);
    // From 250 ms the waits are 250, 500 and 1000 ms; the bounds of 0.2, 0.45 and 0.9 s sit a
    // little below them.
    EXPECT_GE(gaps[1], 0.45);
    EXPECT_GE(gaps[2], 0.9);

    m_collector.setMode("200");
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() == 2; }, 30s));
    EXPECT_EQ(acceptedIds(), (std::vector<std::string>{"a", "b"}));
    // The rows are deleted after the collector has logged the request, so the count may reach zero
    // a moment later than the ids appear.
    EXPECT_TRUE(waitUntil([&] { return m_store->count_all_event_rows() == 0; }, 10s));
}

// The collector takes a batch while another process holds the database's
// write lock, so its rows cannot be deleted: the emitter waits and retries the
// removal instead of sending them again, and track() keeps returning.
TEST_F(TrackerTest, ALockedStoreNeitherHangsTrackNorSendsABatchTwice)
{
    // Failing answers keep "a" in the database until the lock is in place.
    m_collector.setMode("500");
    start(200ms);
    // This row is not valid JSON. It must not keep "a" from being sent, and the final count of
    // zero shows that it is removed too.
    analytics_test::sqliteCli(m_dir.file("events.db"), "INSERT INTO events(data) VALUES('{broken');");
    track("a");
    ASSERT_TRUE(waitUntil([&] { return !m_collector.requests().empty(); }, 30s));

    const std::string flag = m_dir.file("locked");
    analytics_test::SqliteLockHolder holder(m_dir.file("events.db"), flag);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(flag); }, 20s));
    // Switched only once the lock is known to be held; any earlier, the batch could be accepted
    // and its rows deleted before the lock was there.
    m_collector.setMode("200");
    ASSERT_TRUE(waitUntil([&] { return !acceptedIds().empty(); }, 30s));

    // Each store operation waits at most its busy time-out (5 s), behind at most one other.
    auto tracked = std::async(std::launch::async, [&] { return track("b"); });
    // A bounded wait turns a track() that hangs into a failed check instead of a test that never
    // ends.
    const bool returned = tracked.wait_for(45s) == std::future_status::ready;
    // Retries of the removal go on meanwhile; none of them may resend "a".
    std::this_thread::sleep_for(3s);
    const std::vector<std::string> whileLocked = acceptedIds();
    // Released before the ASSERT, which may leave the test. The future from std::async waits for
    // its task when destroyed, and being declared after the holder it would go first, with the
    // lock still held.
    holder.release();
    ASSERT_TRUE(returned) << "track() did not return while the store was locked";

    EXPECT_EQ(whileLocked, (std::vector<std::string>{"a"}));
    ASSERT_TRUE(waitUntil([&] { return m_store->count_all_event_rows() == 0; }, 30s));
    track("c");
    // At least two rather than exactly two, so that an extra arrival reaches the comparison below
    // and is shown there.
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() >= 2; }, 30s));
    // "b" met the lock and was not stored; "a" went exactly once.
    EXPECT_EQ(acceptedIds(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(TrackerTest, EventsRefusedForGoodAreDroppedWithoutRetry)
{
    m_collector.setMode("400");
    start(100ms);
    track("a");
    ASSERT_TRUE(waitUntil([&] { return m_store->count_all_event_rows() == 0; }, 20s));
    // Five times the first retry interval, long enough for a wrong retry to show up as a second
    // request.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_collector.requests().size(), 1u);
}

TEST_F(TrackerTest, AnOversizedEventGoesAloneAndOthersStayWithinTheByteLimit)
{
    m_collector.setMode("500"); // let everything queue up first, then send it in one batch
    start(300ms);
    // With a limit of 40000 bytes, two events of 15000 fit in one request but three do not, and
    // the one of 50000 exceeds the limit by itself.
    track("small-1", std::string(15000, 's'));
    track("big", std::string(50000, 'b'));
    for (int i = 0; i < 6; ++i)
        track("small-" + std::to_string(i + 2), std::string(15000, 's'));
    ASSERT_TRUE(waitUntil([&] { return !m_collector.requests().empty(); }, 20s));
    m_collector.setMode("200");
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() == 8; }, 30s));

    for (const auto& r : m_collector.requests()) {
        if (r["status"] != 200)
            continue;
        // A single event may exceed the limit, as it cannot be split; only requests with several
        // events are held to it.
        if (r["events"].size() > 1)
            EXPECT_LE(r["length"].get<int>(), 40000);
        for (const auto& e : r["events"])
            if (e["ue"]["data"]["data"]["id"] == "big")
                EXPECT_EQ(r["events"].size(), 1u);
    }
    // Being too large must not change an event's place: it still arrives right after "small-1",
    // which was tracked before it.
    EXPECT_EQ(acceptedIds()[1], "big");
}

TEST_F(TrackerTest, StopEndsARetryWaitAndARequestInFlight)
{
    m_collector.setMode("500");
    start(60s);
    track("a");
    ASSERT_TRUE(waitUntil([&] { return m_collector.requests().size() == 1; }, 20s));
    std::this_thread::sleep_for(100ms); // now inside the 60 s wait
    auto begin = std::chrono::steady_clock::now();
    m_tracker->emitter().stop();
    // Far below the retry interval, so stop() must have broken off the wait rather than sat
    // through it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);

    m_collector.setMode("late 60 200");
    m_tracker->emitter().start(); // rows left over go out at once
    // The answer takes 60 s, so seeing the request within 20 s means that the collector logs it on
    // arrival and that it is still unanswered when stop() is called.
    ASSERT_TRUE(waitUntil([&] { return m_collector.requests().size() == 2; }, 20s));
    begin = std::chrono::steady_clock::now();
    m_tracker->emitter().stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    // The request was given up without an answer, so the row has to stay for a later run.
    EXPECT_EQ(m_store->count_all_event_rows(), 1);
}

TEST_F(TrackerTest, OneTrackerPerNamespace)
{
    start(1s);
    // A database of its own leaves the namespace "tracker-test" as the thing the two trackers
    // share, so the refusal can be put down to that.
    auto store = std::make_shared<analytics::QVSqliteStorage>(m_dir.file("other.db"));
    auto second = [&] {
        return snowplow::Tracker::create(snowplow::TrackerConfiguration("tracker-test", "app"),
                                         snowplow::NetworkConfiguration(m_collector.url()),
                                         snowplow::EmitterConfiguration(store),
                                         snowplow::SessionConfiguration(m_dir.file("other.db"), 1, 1), store);
    };
    EXPECT_THROW(second(), std::runtime_error);
    // Drops the fixture's reference to the first tracker; its namespace must then be free for the
    // same call to succeed.
    m_tracker.reset();
    EXPECT_NE(second(), nullptr);
}

} // namespace
