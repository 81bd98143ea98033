/*
 * Checks the SQLite event and session store on real files, with the sqlite command line as an
 * independent second connection. That connection confirms what was written, plants rows the store
 * cannot parse, and holds the write lock to provoke waiting and failure. Ids are predictable
 * because each test starts with a new file and the first row gets id 1, so many expectations name
 * exact ids.
 */
#include "libs/analytics/qvsqlitestorage.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using analytics::QVSqliteStorage;
using analytics_test::sqliteCli;
using snowplow::EventRow;
using snowplow::Payload;

class QVSqliteStorageTest : public ::testing::Test
{
protected:
    std::string db() const { return m_dir.file("events.db"); }
    analytics_test::TempDir m_dir;
};

// Keeps the order of the rows, so the result serves both to check ordering and as the argument of
// a delete.
std::list<int> idsOf(const std::list<EventRow>& rows)
{
    std::list<int> ids;
    for (const auto& r : rows)
        ids.push_back(r.id);
    return ids;
}

TEST_F(QVSqliteStorageTest, NewFileGetsBothTablesInWalModeAndKeepsRowsAcrossReopen)
{
    {
        QVSqliteStorage store(db());
        store.add_event({{"e", "ue"}, {"n", "1"}});
        store.add_event({{"e", "ue"}, {"n", "2"}});
    }
    // WAL mode is recorded in the database file, so another connection sees it after the store has
    // been closed by the end of the block above.
    EXPECT_EQ(sqliteCli(db(), "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(sqliteCli(db(), "SELECT sql FROM sqlite_master WHERE type='table' ORDER BY name;"),
              "CREATE TABLE events(id INTEGER PRIMARY KEY, data STRING)\n"
              "CREATE TABLE sessions(id INTEGER PRIMARY KEY, data STRING)");
    EXPECT_EQ(sqliteCli(db(), "SELECT id, data FROM events;"), "1|{\"e\":\"ue\",\"n\":\"1\"}\n2|{\"e\":\"ue\",\"n\":\"2\"}");

    QVSqliteStorage reopened(db());
    EXPECT_EQ(reopened.count_all_event_rows(), 2);
    std::list<EventRow> rows;
    reopened.get_all_event_rows(&rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().event, (Payload{{"e", "ue"}, {"n", "2"}}));
}

TEST_F(QVSqliteStorageTest, BatchesAreOldestFirstAndDeletesRemoveExactlyTheGivenIds)
{
    QVSqliteStorage store(db());
    for (int i = 0; i < 1200; ++i)
        store.add_event({{"n", std::to_string(i)}});

    // The row already in the list must stay at the front, which makes the size 1 + 500 = 501.
    std::list<EventRow> rows{EventRow{999999, {}}}; // appended after what the caller has
    store.get_event_rows_batch(&rows, 500);
    ASSERT_EQ(rows.size(), 501u);
    rows.pop_front();
    // Ids start at 1 and the stored numbers at 0, so row 1 holds "0" and row 500 holds "499".
    int expected = 1;
    for (const auto& r : rows) {
        EXPECT_EQ(r.id, expected);
        EXPECT_EQ(r.event.at("n"), std::to_string(expected - 1));
        ++expected;
    }

    EXPECT_TRUE(store.delete_event_rows_with_ids({3, 7, 9}));
    // An empty list counts as success and deletes nothing: 1200 - 3 leaves 1197.
    EXPECT_TRUE(store.delete_event_rows_with_ids({}));
    EXPECT_EQ(sqliteCli(db(), "SELECT COUNT(*) FROM events WHERE id IN (3,7,9);"), "0");
    EXPECT_EQ(store.count_all_event_rows(), 1197);

    // The 500 ids include 3, 7 and 9, which are already gone. Unknown ids are no error, and 1197 -
    // 497 leaves 700, starting at id 501.
    EXPECT_TRUE(store.delete_event_rows_with_ids(idsOf(rows)));
    EXPECT_EQ(store.count_all_event_rows(), 700);
    std::list<EventRow> next;
    store.get_event_rows_batch(&next, 500);
    EXPECT_EQ(next.front().id, 501);

    store.delete_all_event_rows();
    EXPECT_EQ(sqliteCli(db(), "SELECT COUNT(*) FROM events;"), "0");
}

TEST_F(QVSqliteStorageTest, NonAsciiAndInvalidUtf8)
{
    QVSqliteStorage store(db());
    const Payload text{{"name", "Grüße, 会議室 🎥"}, {"ключ", "значение"}};
    store.add_event(text);
    // The literal is split because b is a hex digit and would otherwise become part of the \xfe
    // escape. Each of the two invalid bytes comes back as one replacement character of three
    // bytes.
    store.add_event({{"bad", std::string("a\xff\xfe" "b")}}); // must not throw
    std::list<EventRow> rows;
    store.get_event_rows_batch(&rows, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.front().event, text);
    EXPECT_EQ(rows.back().event.at("bad"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"); // replacement characters
    EXPECT_EQ(sqliteCli(db(), "SELECT json_extract(data, '$.name') FROM events WHERE id = 1;"), "Grüße, 会議室 🎥");
}

TEST_F(QVSqliteStorageTest, UnreadableRowsAreDroppedAndTheBatchRefilled)
{
    QVSqliteStorage store(db());
    store.add_event({{"n", "0"}});
    // These become rows 2, 3 and 4. The array is valid JSON but no object, so it counts as
    // unreadable too.
    sqliteCli(db(), "INSERT INTO events(data) VALUES('{broken'); INSERT INTO events(data) VALUES('[1,2]');"
                    "INSERT INTO events(data) VALUES(NULL);");
    store.add_event({{"n", "1"}});
    store.add_event({{"n", "2"}});

    std::list<EventRow> rows;
    store.get_event_rows_batch(&rows, 2);
    // The batch of two skips rows 2 to 4 and is filled up with row 5. The skipped rows are
    // deleted, and row 6 waits for the next batch.
    EXPECT_EQ(idsOf(rows), (std::list<int>{1, 5}));
    EXPECT_EQ(sqliteCli(db(), "SELECT id FROM events;"), "1\n5\n6");
}

TEST_F(QVSqliteStorageTest, SessionRowIsReplacedAndDeleted)
{
    QVSqliteStorage store(db());
    EXPECT_EQ(store.get_session(), nullptr);
    store.set_session({{"sessionId", "a"}});
    // Replaces the whole object under id 1 and does not merge with the earlier one.
    store.set_session({{"sessionId", "b"}, {"sessionIndex", 2}});
    EXPECT_EQ(sqliteCli(db(), "SELECT id, data FROM sessions;"), R"(1|{"sessionId":"b","sessionIndex":2})");
    auto session = store.get_session();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ((*session)["sessionIndex"], 2);
    store.delete_session();
    EXPECT_EQ(store.get_session(), nullptr);
}

TEST_F(QVSqliteStorageTest, WaitsForAWriterThatHoldsTheLock)
{
    QVSqliteStorage store(db());
    const std::string flag = m_dir.file("locked");
    // The flag file is created after the insert, so once it exists the lock is held, for about
    // another second.
    const std::string script = "BEGIN IMMEDIATE; INSERT INTO events(data) VALUES('{\"by\":\"cli\"}');\n"
                               ".shell touch " + flag + "\n.shell sleep 1\nCOMMIT;";
    std::thread writer([&] { sqliteCli(db(), script); });
    ASSERT_TRUE(analytics_test::waitUntil([&] { return std::filesystem::exists(flag); }, std::chrono::seconds(20)));

    const auto start = std::chrono::steady_clock::now();
    store.add_event({{"by", "store"}});
    const auto waited = std::chrono::steady_clock::now() - start;
    writer.join();

    // Well below the one second of sleep, to allow for the time it takes to notice the flag.
    EXPECT_GT(waited, std::chrono::milliseconds(300)); // it really met the lock
    EXPECT_EQ(sqliteCli(db(), "SELECT json_extract(data, '$.by') FROM events ORDER BY id;"), "cli\nstore");
}

// With another process holding the write lock past the time-out, a delete
// reports its failure, and a batch with unreadable rows still comes back
// (without them) instead of retrying their removal for ever.
TEST_F(QVSqliteStorageTest, WhileAnotherProcessHoldsTheLockDeletesFailAndBatchesEnd)
{
    QVSqliteStorage store(db());
    store.add_event({{"n", "0"}});
    sqliteCli(db(), "INSERT INTO events(data) VALUES('{broken');");
    store.add_event({{"n", "1"}});
    const std::string flag = m_dir.file("locked");
    analytics_test::SqliteLockHolder holder(db(), flag);
    ASSERT_TRUE(analytics_test::waitUntil([&] { return std::filesystem::exists(flag); }, std::chrono::seconds(20)));

    std::list<EventRow> rows;
    store.get_event_rows_batch(&rows, 10);
    // Reading works in WAL mode while another connection writes. Row 2 is left out although it
    // cannot be deleted yet.
    EXPECT_EQ(idsOf(rows), (std::list<int>{1, 3}));
    EXPECT_FALSE(store.delete_event_rows_with_ids({1}));

    holder.release();
    EXPECT_TRUE(store.delete_event_rows_with_ids({1}));
    rows.clear();
    // With the lock free, this batch also removes the broken row 2, so only row 3 remains.
    store.get_event_rows_batch(&rows, 10);
    EXPECT_EQ(idsOf(rows), (std::list<int>{3}));
    EXPECT_EQ(sqliteCli(db(), "SELECT id FROM events;"), "3");
}

TEST_F(QVSqliteStorageTest, FailedCountIsMinusOne)
{
    QVSqliteStorage store(db());
    sqliteCli(db(), "DROP TABLE events;");
    // -1 keeps a failed count apart from an empty table, which gives 0.
    EXPECT_EQ(store.count_all_event_rows(), -1);
}

TEST_F(QVSqliteStorageTest, ConstructionFailuresNameTheStep)
{
    auto messageFor = [](const std::string& path) {
        try {
            QVSqliteStorage store(path);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // rfind with position 0 tests for a prefix, so the rest of the message may vary.
    EXPECT_EQ(messageFor(m_dir.file("missing/dir/events.db")).rfind("FATAL: Cannot open database: ", 0), 0u);
    // SQLite does not read the file's content on opening, so a file of 4096 x characters fails
    // only at the next step, switching to WAL.
    analytics_test::writeFile(m_dir.file("not-a-db"), std::string(4096, 'x'));
    EXPECT_EQ(messageFor(m_dir.file("not-a-db")), "FATAL: Cannot enable WAL: file is not a database");
}

} // namespace
