// The back-off of remote clients whose joins were refused: one row per rule,
// each a list of refusals sent and checks, with the steady time.
#include "signaling/refusalbackoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nuvel::RefusalBackoff;

namespace {

struct Step
{
    bool refusal; // else a check of the time left
    const char* key;
    qint64 atMs;
    qint64 expect; // seconds started by a refusal, or ms left for a check
};

Step refuse(const char* key, qint64 at, int startsSeconds = 0)
{
    return {true, key, at, startsSeconds};
}
Step left(const char* key, qint64 at, qint64 ms)
{
    return {false, key, at, ms};
}

struct Row
{
    std::string name;
    std::vector<Step> steps;
};

// 5 within 10 minutes; 10 s first, doubled up to 3600 s.
const qint64 kMinute = 60 * 1000;

std::vector<Row> rows()
{
    return {
        {"fifth refusal starts 10 s; the fourth does not",
         {refuse("a", 0), refuse("a", 1), refuse("a", 2), refuse("a", 3), left("a", 3, 0), refuse("a", 4, 10),
          left("a", 5, 9999), left("a", 10004, 0)}},
        {"other keys are not held back",
         {refuse("a", 0), refuse("a", 0), refuse("a", 0), refuse("a", 0), refuse("a", 0, 10), left("b", 1, 0),
          refuse("b", 1), left("b", 2, 0)}},
        {"refusals older than the window no longer count",
         {refuse("a", 0), refuse("a", 1), refuse("a", 2), refuse("a", 3), refuse("a", 10 * kMinute + 3),
          left("a", 10 * kMinute + 4, 0)}},
        {"a back-off soon after the last doubles",
         {refuse("a", 0), refuse("a", 0), refuse("a", 0), refuse("a", 0), refuse("a", 0, 10), refuse("a", 10000),
          refuse("a", 10000), refuse("a", 10000), refuse("a", 10000), refuse("a", 10000, 20),
          left("a", 10000, 20000)}},
        {"a back-off long after the last starts over",
         {refuse("a", 0), refuse("a", 0), refuse("a", 0), refuse("a", 0), refuse("a", 0, 10),
          refuse("a", 30 * kMinute), refuse("a", 30 * kMinute), refuse("a", 30 * kMinute), refuse("a", 30 * kMinute),
          refuse("a", 30 * kMinute, 10)}},
    };
}

TEST(RefusalBackoffTest, EachRowPlaysItsRefusals)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        RefusalBackoff backoff;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (step.refusal)
                EXPECT_EQ(backoff.refusalSent(QString::fromLatin1(step.key), step.atMs), step.expect);
            else
                EXPECT_EQ(backoff.backoffLeftMs(QString::fromLatin1(step.key), step.atMs), step.expect);
        }
    }
}

TEST(RefusalBackoffTest, TheDoublingStopsAtTheMaximum)
{
    RefusalBackoff backoff;
    int last = 0;
    qint64 now = 0;
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 5; ++i)
            last = std::max(last, backoff.refusalSent(QStringLiteral("a"), now));
        now += 1000;
    }
    EXPECT_EQ(last, backoff.currentLimits().maxBackoffSeconds);
}

// A peer that changes its resource for every attempt fills the table; it stays
// bounded, and an address that is backing off is not the one forgotten.
TEST(RefusalBackoffTest, TheTableIsBoundedAndKeepsWhoIsBackingOff)
{
    RefusalBackoff::Limits limits;
    limits.maxKeys = 8;
    RefusalBackoff backoff(limits);
    for (int i = 0; i < 5; ++i)
        backoff.refusalSent(QStringLiteral("held"), 0);
    for (int i = 0; i < 100; ++i)
        backoff.refusalSent(QStringLiteral("guess-%1").arg(i), 1 + i);
    EXPECT_LE(backoff.size(), limits.maxKeys);
    EXPECT_GT(backoff.backoffLeftMs(QStringLiteral("held"), 200), 0);
}

} // namespace
