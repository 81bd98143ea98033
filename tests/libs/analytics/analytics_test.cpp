/*
 * Drives the analytics client end to end against a local collector and a real SQLite file. Tracked
 * events are stored as rows, a background emitter posts them in batches, and rows leave the table
 * once they are delivered. Because delivery is asynchronous, the tests poll with waitUntil before
 * they compare what the collector accepted with what the sqlite command line still finds in the
 * table. The collector's answer can be switched between 200 and 500 to hold rows back or let them
 * go.
 */
#include "libs/analytics/analytics.h"
#include "libs/analytics/qvsqlitestorage.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using analytics_test::sqliteCli;
using analytics_test::waitUntil;
using Contexts = std::vector<std::shared_ptr<contexts::BaseContext>>;

const char* const kSessionSchema = "iglu:com.snowplowanalytics.snowplow/client_session/jsonschema/1-0-1";

class AnalyticsTest : public ::testing::Test
{
protected:
    // A max_events of 0 sets no limit, as the 1200-event test relies on. The session timeouts are
    // in milliseconds, so 1800000 is 30 minutes. Calling this twice within one test gives the same
    // namespace, which the init failure test uses on purpose.
    analytics::AnalyticsConfig config(int32_t max_events = 0, uint64_t foreground = 1800000,
                                      uint64_t background = 1800000) const
    {
        // Each test gets its own namespace: one tracker per namespace and process.
        const std::string ns = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return analytics::AnalyticsConfig(m_collector.url(), "ReceiverWindows", "Tarvo", ns, db(), max_events,
                                          foreground, background);
    }
    std::string db() const { return m_dir.file("events.db"); }
    // Returns the count as text, read through a separate connection, so callers compare it with
    // strings such as "0".
    std::string storedCount() const { return sqliteCli(db(), "SELECT COUNT(*) FROM events;"); }

    // Ids in order of arrival. Repeats are kept, so comparing the whole list also shows that
    // nothing was delivered twice. The outer data is the event with its schema, the inner one its
    // own fields.
    std::vector<std::string> acceptedIds() const
    {
        std::vector<std::string> ids;
        for (const auto& e : m_collector.acceptedEvents())
            ids.push_back(e["ue"]["data"]["data"]["id"]);
        return ids;
    }

    static std::vector<std::string> contextSchemas(const nlohmann::json& event)
    {
        std::vector<std::string> out;
        for (const auto& c : event["cx"]["data"])
            out.push_back(c["schema"]);
        return out;
    }

    // Fixture members outlive the locals of a test body, so an Analytics object is destroyed
    // before the folder and the collector it works with.
    analytics_test::TempDir m_dir;
    analytics_test::Collector m_collector;
};

TEST_F(AnalyticsTest, ManyEventsReachTheCollectorInOrderWithinTheBatchLimits)
{
    analytics::Analytics a;
    ASSERT_TRUE(a.init(config()));
    auto g1 = std::make_shared<contexts::DisplayInfo>("1920x1080");
    auto g2 = std::make_shared<contexts::DeviceInfo>("QEMU", "Standard PC");
    a.add_global_context(g1);
    a.add_global_context(g2);
    auto ca = std::make_shared<contexts::MarquelUser>("u-1");
    auto cb = std::make_shared<contexts::Meeting>("m-1", false, true, false, "meeting", false);

    constexpr int kEvents = 1200;
    char id[32];
    for (int i = 0; i < kEvents; ++i) {
        std::snprintf(id, sizeof id, "e-%04d", i);
        // Built anew for each event because track appends the global contexts to the caller's
        // vector; a reused one would grow by g1 and g2 on every pass.
        Contexts contexts{ca, cb};
        a.track(events::ActionEvent(id), contexts);
        if (i == 0)
            EXPECT_EQ(contexts, (Contexts{ca, cb, g1, g2})); // extended in place
    }
    // Waits for at least the expected number, so that surplus events end the wait too and then
    // show up in the exact comparison below.
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() >= kEvents; }, 120s));
    // Rows are removed after the collector has answered, so the table can empty slightly later
    // than the last event arrives.
    EXPECT_TRUE(waitUntil([&] { return storedCount() == "0"; }, 10s));

    std::vector<std::string> expected;
    for (int i = 0; i < kEvents; ++i) {
        std::snprintf(id, sizeof id, "e-%04d", i);
        expected.push_back(id);
    }
    EXPECT_EQ(acceptedIds(), expected);

    size_t posts = 0;
    for (const auto& r : m_collector.requests()) {
        ++posts;
        ASSERT_FALSE(r.contains("error")) << r["error"];
        EXPECT_EQ(r["path"], "/com.snowplowanalytics.snowplow/tp2");
        EXPECT_EQ(r["content_type"], "application/json; charset=utf-8");
        EXPECT_EQ(r["schema"], "iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4");
        EXPECT_LE(r["events"].size(), 500u);
        EXPECT_LE(r["length"].get<int>(), 40000);
    }
    // 1200 * 700 / 40000 is 21, so at least 22 posts are needed. The limit of 500 events alone
    // would need just 3, which leaves the byte limit as the reason for more; the sum assumes
    // events of at least 700 bytes.
    EXPECT_GT(posts, 1200u * 700 / 40000); // the byte limit did split batches

    const auto first = m_collector.acceptedEvents().front();
    const auto& p = first["payload"];
    EXPECT_EQ(p["e"], "ue");
    EXPECT_EQ(p["p"], "srv");
    EXPECT_EQ(p["aid"], "ReceiverWindows");
    EXPECT_EQ(p["tna"], "ManyEventsReachTheCollectorInOrderWithinTheBatchLimits");
    EXPECT_TRUE(p.contains("eid") && p.contains("dtm") && p.contains("stm"));
    EXPECT_EQ(first["ue"]["schema"], "iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0");
    EXPECT_EQ(first["ue"]["data"]["schema"], "iglu:com.quorvel.common/action/jsonschema/1-0-0");
    EXPECT_EQ(first["cx"]["schema"], "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1");
    // The order is the caller's contexts, then the global ones, then the session the tracker adds.
    // Index 2 below is therefore g1 and index 4 the session.
    EXPECT_EQ(contextSchemas(first),
              (std::vector<std::string>{ca->schema(), cb->schema(), g1->schema(), g2->schema(), kSessionSchema}));
    EXPECT_EQ(first["cx"]["data"][2]["data"], g1->to_json());
    // This event opened the session, so the session names the event's own id as its first.
    EXPECT_EQ(first["cx"]["data"][4]["data"]["firstEventId"], p["eid"]);
    a.deinit();
}

TEST_F(AnalyticsTest, ContextsAreTheCallersThenTheGlobalOnes)
{
    analytics::Analytics a;
    ASSERT_TRUE(a.init(config()));
    // Tracked before any global context exists: later additions must not reach an event that is
    // already stored, so only the session context is expected on it.
    a.track(events::ActionEvent("bare"));
    auto g1 = std::make_shared<contexts::MarquelUser>("g1");
    auto g2 = std::make_shared<contexts::CorviskUser>("g2", true, "free", "hd", 30, "10");
    a.add_global_context(g1);
    a.add_global_context(g2);
    a.track(events::DurationEvent("globals", 1, 2, 3));
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() == 2; }, 30s));

    const auto accepted = m_collector.acceptedEvents();
    EXPECT_EQ(contextSchemas(accepted[0]), (std::vector<std::string>{kSessionSchema}));
    EXPECT_EQ(contextSchemas(accepted[1]), (std::vector<std::string>{g1->schema(), g2->schema(), kSessionSchema}));
    EXPECT_EQ(accepted[1]["ue"]["data"]["data"], events::DurationEvent("globals", 1, 2, 3).to_json());
}

TEST_F(AnalyticsTest, NonAsciiTextRoundTrips)
{
    analytics::Analytics a;
    ASSERT_TRUE(a.init(config()));
    // Mixes UTF-8 sequences of two bytes (ü), three (会) and four (🎥), which must survive the
    // store, the JSON body and the post unchanged.
    const std::string text = "Grüße aus dem Besprechungsraum 会議室 🎥";
    Contexts contexts{std::make_shared<contexts::MarquelUser>("ユーザー Ünïcødé")};
    a.track(events::ActionEvent(text), contexts);
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() == 1; }, 30s));
    const auto event = m_collector.acceptedEvents().front();
    EXPECT_EQ(event["ue"]["data"]["data"]["id"], text);
    EXPECT_EQ(event["cx"]["data"][0]["data"]["id"], "ユーザー Ünïcødé");
}

TEST_F(AnalyticsTest, MaxEventsDropsWhileTheStoreIsFull)
{
    // Set before init, so that no event can be delivered and leave room in the store while the
    // limit is tested.
    m_collector.setMode("500");
    analytics::Analytics a;
    ASSERT_TRUE(a.init(config(3)));
    for (const char* id : {"1", "2", "3", "4"})
        a.track(events::ActionEvent(id));
    // Events 1 to 3 find 0, 1 and 2 rows and are stored; event 4 finds 3 and is dropped.
    EXPECT_EQ(storedCount(), "3");

    m_collector.setMode("200");
    // The retry has to empty the table first, otherwise event 5 would meet a full store as well.
    // Event 4 is gone for good, so the final list skips it.
    ASSERT_TRUE(waitUntil([&] { return storedCount() == "0"; }, 30s));
    a.track(events::ActionEvent("5"));
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() == 4; }, 30s));
    EXPECT_EQ(acceptedIds(), (std::vector<std::string>{"1", "2", "3", "5"}));
}

// With a limit set, track needs the row count. The storage reports a failed count as -1, which a
// plain comparison with 100 would take for free room.
TEST_F(AnalyticsTest, AnUnreadableCountCountsAsFull)
{
    analytics::Analytics a;
    ASSERT_TRUE(a.init(config(100)));
    a.deinit(); // keep the emitter off the table while it is gone
    sqliteCli(db(), "ALTER TABLE events RENAME TO parked;");
    a.track(events::ActionEvent("dropped"));
    sqliteCli(db(), "ALTER TABLE parked RENAME TO events;");
    EXPECT_EQ(storedCount(), "0");
    // Storing still works after deinit; only the emitter has stopped, so this row stays in the
    // table to be counted.
    a.track(events::ActionEvent("stored"));
    EXPECT_EQ(storedCount(), "1");
}

TEST_F(AnalyticsTest, AnUnreadableStoredRowIsSkipped)
{
    { analytics::QVSqliteStorage create(db()); }
    // The storage object above has created the tables. This row gets the lowest id, so the emitter
    // meets it before the valid event. It must also be removed, or the count would never return to
    // 0.
    sqliteCli(db(), "INSERT INTO events(data) VALUES('{\"e\":\"ue\", broken');");
    analytics::Analytics a;
    ASSERT_TRUE(a.init(config()));
    a.track(events::ActionEvent("after"));
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() == 1; }, 30s));
    EXPECT_EQ(acceptedIds().front(), "after");
    EXPECT_TRUE(waitUntil([&] { return storedCount() == "0"; }, 10s));
}

TEST_F(AnalyticsTest, DeinitJoinsTheEmitterBeforeTheNextRetry)
{
    m_collector.setMode("500");
    analytics::Analytics a;
    ASSERT_TRUE(a.init(config()));
    a.track(events::ActionEvent("kept"));
    // One request means that the first attempt was made; the event then waits for its retry.
    ASSERT_TRUE(waitUntil([&] { return m_collector.requests().size() == 1; }, 30s));
    const auto begin = std::chrono::steady_clock::now();
    // Must cut the retry wait short: the bound of 1500 ms lies below the 2 s delay.
    a.deinit();
    // The first retry would come 2 s after the failure.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
    // Sleeps past the moment the retry was due, so a second request would show an emitter still
    // running. The undelivered event stays stored.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(m_collector.requests().size(), 1u);
    EXPECT_EQ(storedCount(), "1");
}

TEST_F(AnalyticsTest, InitFailuresAreReportedNotThrown)
{
    analytics::Analytics before;
    before.track(events::ActionEvent("before-init")); // ignored, no crash
    before.set_is_background(true);

    auto c = config();
    c.db_path.clear();
    analytics::Analytics emptyPath;
    EXPECT_FALSE(emptyPath.init(c));
    emptyPath.track(events::ActionEvent("x"));

    c = config();
    c.collector_url = "ftp://127.0.0.1/";
    analytics::Analytics badUrl;
    EXPECT_FALSE(badUrl.init(c));
    badUrl.track(events::ActionEvent("x"));
    // The bad URL is turned down before the database is opened, so no file is left behind.
    EXPECT_FALSE(std::filesystem::exists(db()));

    c = config();
    c.db_path = m_dir.file("no/such/folder/events.db");
    analytics::Analytics badPath;
    EXPECT_FALSE(badPath.init(c));

    // The failed attempts above used this same namespace, so success here also shows that they did
    // not keep it reserved.
    analytics::Analytics first;
    ASSERT_TRUE(first.init(config()));
    analytics::Analytics second;
    EXPECT_FALSE(second.init(config())); // same namespace
    // A repeated init on a running object fails too, and must leave its tracker working, as the
    // next event proves.
    EXPECT_FALSE(first.init(config()));
    first.track(events::ActionEvent("still-working"));
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() == 1; }, 30s));
}

TEST_F(AnalyticsTest, BackgroundTimeoutStartsANewSession)
{
    analytics::Analytics a;
    // One hour in the foreground but 1 ms in the background, so only the switch below can end the
    // session.
    ASSERT_TRUE(a.init(config(0, 3600000, 1)));
    a.track(events::ActionEvent("a"));
    a.track(events::ActionEvent("b"));
    a.set_is_background(true);
    // 20 ms is well past the 1 ms limit, so "c" opens a new session while "a" and "b" share the
    // first.
    std::this_thread::sleep_for(20ms);
    a.track(events::ActionEvent("c"));
    ASSERT_TRUE(waitUntil([&] { return acceptedIds().size() == 3; }, 30s));

    const auto events = m_collector.acceptedEvents();
    auto session = [&](size_t i) { return events[i]["cx"]["data"].back()["data"]; };
    EXPECT_EQ(session(0)["sessionId"], session(1)["sessionId"]);
    EXPECT_EQ(session(0)["userId"], session(2)["userId"]);
    EXPECT_NE(session(1)["sessionId"], session(2)["sessionId"]);
    // The new session links back to the old one and counts up by one, while the user id stays the
    // same.
    EXPECT_EQ(session(2)["previousSessionId"], session(1)["sessionId"]);
    EXPECT_EQ(session(2)["sessionIndex"].get<int>(), session(1)["sessionIndex"].get<int>() + 1);
    // The current session is also kept in the row with id 1, which must match what the last event
    // carried.
    EXPECT_EQ(sqliteCli(db(), "SELECT json_extract(data, '$.sessionId') FROM sessions WHERE id = 1;"),
              session(2)["sessionId"].get<std::string>());
}

} // namespace
