// The bounds of the table of remote clients, on a small table and the given
// steady time: what an account may hold, what a join may push out, and what
// lapses.
#include "signaling/remoteclienttable.h"

#include <gtest/gtest.h>

using nuvel::RemoteClientTable;
using Kind = RemoteClientTable::Kind;
using Admission = RemoteClientTable::Admission;

namespace {

RemoteClientTable::Limits small()
{
    RemoteClientTable::Limits limits;
    limits.maxUidsPerAccount = 2;
    limits.maxEntries = 3;
    limits.capabilityLifetimeMs = 1000;
    return limits;
}

// A uid that joined after its request neither lapses nor is pushed out,
// though its request is the oldest; the oldest request still pending is.
TEST(RemoteClientTableTest, AJoinPushesOutTheOldestPendingRequestOnly)
{
    RemoteClientTable table(small());
    EXPECT_EQ(table.admit("u1", "a@d/1", Kind::CapabilityRequest, 0), Admission::Admitted);
    EXPECT_EQ(table.admit("u1", "a@d/1", Kind::Join, 10), Admission::Admitted);
    EXPECT_EQ(table.admit("u2", "b@d/1", Kind::CapabilityRequest, 20), Admission::Admitted);
    EXPECT_EQ(table.admit("u3", "c@d/1", Kind::CapabilityRequest, 30), Admission::Admitted);
    EXPECT_EQ(table.admit("u4", "d@d/1", Kind::CapabilityRequest, 40), Admission::TableFull);
    EXPECT_EQ(table.admit("u4", "d@d/1", Kind::Join, 40), Admission::Admitted);
    EXPECT_TRUE(table.contains("u1"));
    EXPECT_FALSE(table.contains("u2"));
    EXPECT_TRUE(table.contains("u3"));

    // Only joins are left: a further join finds the table full.
    EXPECT_EQ(table.admit("u3", "c@d/1", Kind::Join, 50), Admission::Admitted);
    EXPECT_EQ(table.admit("u5", "e@d/1", Kind::Join, 60), Admission::TableFull);

    table.expire(5000);
    EXPECT_EQ(table.size(), 3);
}

TEST(RemoteClientTableTest, AnAccountsUidsAreCountedOverItsResourcesAndFreedAsTheyLeave)
{
    RemoteClientTable table(small());
    EXPECT_EQ(table.admit("u1", "a@d/1", Kind::Join, 0), Admission::Admitted);
    EXPECT_EQ(table.admit("u2", "a@d/2", Kind::CapabilityRequest, 0), Admission::Admitted);
    EXPECT_EQ(table.admit("u3", "a@d/3", Kind::Join, 0), Admission::AccountFull);
    EXPECT_EQ(table.uidsOfAccount("a@d"), 2);

    // A lapsed request frees its place; so does a uid recorded again for another account.
    table.expire(1000);
    EXPECT_EQ(table.uidsOfAccount("a@d/9"), 1);
    table.insert("u1", "b@d/1");
    EXPECT_EQ(table.uidsOfAccount("a@d"), 0);
    EXPECT_EQ(table.uidsOfAccount("b@d"), 1);
    EXPECT_TRUE(table.remove("u1"));
    EXPECT_FALSE(table.remove("u1"));
    EXPECT_EQ(table.uidsOfAccount("b@d"), 0);
    EXPECT_EQ(table.size(), 0);
}

// A request lapses exactly at its lifetime; one that joined before does not.
TEST(RemoteClientTableTest, RequestsLapseAtTheirLifetime)
{
    RemoteClientTable table(small());
    table.admit("u1", "a@d/1", Kind::CapabilityRequest, 100);
    table.admit("u2", "b@d/1", Kind::CapabilityRequest, 100);
    table.admit("u2", "b@d/1", Kind::Join, 500);
    table.expire(1099);
    EXPECT_TRUE(table.isCapabilityOnly("u1"));
    table.expire(1100);
    EXPECT_FALSE(table.contains("u1"));
    EXPECT_TRUE(table.contains("u2"));
}

// A client cycling through requests, joins and leaves keeps the table's
// bookkeeping right however long it goes on.
TEST(RemoteClientTableTest, CyclingClientsLeaveTheTableAsFoundAndWorking)
{
    RemoteClientTable table(small());
    for (int i = 0; i < 10000; ++i) {
        const QString uid = QStringLiteral("u%1").arg(i);
        ASSERT_EQ(table.admit(uid, "a@d/1", Kind::CapabilityRequest, i), Admission::Admitted) << i;
        ASSERT_EQ(table.admit(uid, "a@d/1", Kind::Join, i), Admission::Admitted) << i;
        ASSERT_TRUE(table.remove(uid));
    }
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(table.admit("p1", "b@d/1", Kind::CapabilityRequest, 20000), Admission::Admitted);
    EXPECT_EQ(table.admit("p2", "c@d/1", Kind::CapabilityRequest, 20001), Admission::Admitted);
    EXPECT_EQ(table.admit("j1", "d@d/1", Kind::Join, 20002), Admission::Admitted);
    EXPECT_EQ(table.admit("j2", "e@d/1", Kind::Join, 20003), Admission::Admitted);
    EXPECT_FALSE(table.contains("p1"));
    EXPECT_TRUE(table.contains("p2"));
}

} // namespace
