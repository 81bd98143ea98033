// The local server's admission rules, one row per rule: each row plays what
// happens on some connections (with the time) and checks every answer.
#include "signaling/localadmissionpolicy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using nuvel::LocalAdmissionPolicy;
using Verdict = LocalAdmissionPolicy::Verdict;

namespace {

// Answer means the meeting accepted a registration and Refused that it turned one down; both end
// in registrationAnswered(), with true or false. Closing and Closed give no decision back, so the
// expected values of those steps are not looked at.
enum class Event { Open, Register, Answer, Refused, Capability, Closing, Closed };

struct Step
{
    Event event;
    int connection;
    QString arg; // address for Open, uid for Register
    qint64 atMs;
    // The defaults describe a plain admission. Verdict and reason are compared for each step that
    // yields a decision, so an admission that carried a reason would fail too.
    Verdict expect = Verdict::Admit;
    int reason = 0;
    // Compared only when the expected verdict is Close or Wait; for the other verdicts it has no
    // effect.
    bool logged = true;
};

Step open(int c, const char* address, qint64 at, Verdict v = Verdict::Admit, bool logged = true)
{
    return {Event::Open, c, address, at, v, 0, logged};
}
Step reg(int c, const QString& uid, qint64 at, Verdict v = Verdict::Admit, int reason = 0)
{
    return {Event::Register, c, uid, at, v, reason};
}
Step ok(int c, qint64 at, Verdict v = Verdict::Admit)
{
    return {Event::Answer, c, {}, at, v};
}
// Refuse is the default because one failure leaves the connection open; the failure that reaches
// the limit is written with Close.
Step refused(int c, qint64 at, Verdict v = Verdict::Refuse)
{
    return {Event::Refused, c, {}, at, v};
}
// The time only fills the step, since capabilityRequest() takes nothing but the connection.
Step caps(int c, qint64 at, Verdict v = Verdict::Admit)
{
    return {Event::Capability, c, {}, at, v};
}
Step closing(int c)
{
    return {Event::Closing, c, {}, 0};
}
Step closed(int c)
{
    return {Event::Closed, c, {}, 0};
}

// n wrong PINs on one connection, each refused by the meeting.
void guess(std::vector<Step>& steps, int c, int n, qint64 at)
{
    // Each refusal here expects Refuse, so n has to stay below the failure that closes the
    // connection. The rows add at most 4 at a time and write the fifth out themselves with Close.
    for (int i = 0; i < n; ++i) {
        steps.push_back(reg(c, "guesser", at));
        steps.push_back(refused(c, at));
    }
}

constexpr qint64 kMinute = 60 * 1000;

// Each row runs against its own policy, so connection numbers, uids and times start afresh. A row
// without a limits function keeps the default limits.
struct Row
{
    const char* rule;
    std::function<std::vector<Step>()> steps;
    std::function<void(LocalAdmissionPolicy::Limits&)> limits = nullptr;
};

const Row kRows[] = {
    {"failures count per address across connections, then the address backs off 10 s",
     [] {
         std::vector<Step> s {open(1, "10.0.0.5", 0)};
         guess(s, 1, 4, 0);
         s.push_back(closed(1));
         s.push_back(open(2, "10.0.0.5", 1000));
         s.push_back(reg(2, "guesser", 1000));
         // The fifth failure of the address: four at 0 on connection 1, whose closing did not
         // clear them, and this one on connection 2. The back-off runs from here, 1000 + 10000 =
         // 11000 ms, so the attempt at 2000 waits and the one at 11001 is let in.
         s.push_back(refused(2, 1000, Verdict::Close));
         s.push_back(open(3, "10.0.0.5", 2000, Verdict::Wait));
         s.push_back(open(4, "10.0.0.6", 2000)); // another address is not affected
         s.push_back(open(5, "10.0.0.5", 11001));
         return s;
     }},
    {"each further back-off doubles, up to the maximum",
     [] {
         std::vector<Step> s {open(1, "10.0.0.5", 0)};
         guess(s, 1, 4, 0);
         s.push_back(reg(1, "guesser", 0));
         s.push_back(refused(1, 0, Verdict::Close)); // 10 s
         // The back-off ends exactly at 0 + 10000 ms, and an attempt at that moment is already let
         // in. Counting has restarted as well: four more failures are only refused and the fifth
         // closes.
         s.push_back(open(2, "10.0.0.5", 10000));
         guess(s, 2, 4, 10000);
         s.push_back(reg(2, "guesser", 10000));
         s.push_back(refused(2, 10000, Verdict::Close)); // 20 s
         // 10000 + 20000 = 30000 ms, so one millisecond earlier still waits.
         s.push_back(open(3, "10.0.0.5", 29999, Verdict::Wait));
         s.push_back(open(4, "10.0.0.5", 30000));
         guess(s, 4, 4, 30000);
         s.push_back(reg(4, "guesser", 30000));
         s.push_back(refused(4, 30000, Verdict::Close)); // 40 s, capped at 30 s
         // Doubling again would last until 70000 ms; with the cap the wait ends at 30000 + 30000 =
         // 60000.
         s.push_back(open(5, "10.0.0.5", 59999, Verdict::Wait));
         s.push_back(open(6, "10.0.0.5", 60000));
         return s;
     },
     [](LocalAdmissionPolicy::Limits& l) { l.maxBackoffSeconds = 30; }},
    {"failures older than the sliding window no longer count",
     [] {
         std::vector<Step> s {open(1, "10.0.0.5", 0)};
         guess(s, 1, 4, 0);
         // If the four failures from time 0 still counted, this one would be the fifth and close
         // the connection. Instead it is the first of a new series: 1 + 3 + 1 reach five at the
         // last step.
         guess(s, 1, 1, 10 * kMinute + 1);
         guess(s, 1, 3, 10 * kMinute + 2);
         s.push_back(reg(1, "guesser", 10 * kMinute + 3));
         s.push_back(refused(1, 10 * kMinute + 3, Verdict::Close));
         return s;
     }},
    {"a registration while the previous one waits is refused (reason 1) and counted",
     [] {
         std::vector<Step> s {open(1, "10.0.0.5", 0), reg(1, "first", 0)};
         for (int i = 0; i < 4; ++i)
             s.push_back(reg(1, "again", 0, Verdict::Refuse, 1));
         // The first registration never gets an answer, so it is still waiting here. The fifth
         // refusal turns into Close but keeps reason 1, which makes the expected close code 1008
         // and not 1013.
         s.push_back(reg(1, "again", 0, Verdict::Close, 1));
         return s;
     }},
    {"a capability request binds no uid, and is answered at most 4 at a time",
     [] {
         std::vector<Step> s {open(1, "10.0.0.66", 0)};
         for (int i = 0; i < 4; ++i)
             s.push_back(caps(1, 0));
         // Nothing in this row reports an answer, so four requests are still open. The fifth is
         // dropped without a refusal, and the connection is not closed for it.
         s.push_back(caps(1, 0, Verdict::Drop));
         s.push_back(open(2, "10.0.0.5", 0));
         s.push_back(reg(2, "owner", 0));
         s.push_back(ok(2, 0));
         return s;
     }},
    {"uids: held by another live connection (reason 2), reserved, empty or too long (reason 1)",
     [] {
         // Connection 2 takes four refusals, one fewer than the five that close a connection in
         // the rows above; the long uid is therefore tried from a third connection with another
         // address. Once connection 1 is closed, its uid can be taken at once, even by a
         // connection that was refused before.
         return std::vector<Step> {open(1, "10.0.0.5", 0),
                                   reg(1, "taken", 0),
                                   open(2, "10.0.0.6", 0),
                                   reg(2, "taken", 0, Verdict::Refuse, 2),
                                   reg(2, "all", 0, Verdict::Refuse, 1),
                                   reg(2, "admin-receiver", 0, Verdict::Refuse, 1),
                                   reg(2, "", 0, Verdict::Refuse, 1),
                                   open(3, "10.0.0.7", 0),
                                   reg(3, QString(129, 'u'), 0, Verdict::Refuse, 1),
                                   closed(1),
                                   reg(3, "taken", 0)};
     }},
    {"a refused registration frees its uid",
     [] {
         // Connection 1 stays open after its refusal, so it is the refusal and not a disconnect
         // that frees the name.
         return std::vector<Step> {open(1, "10.0.0.5", 0), reg(1, "name", 0), refused(1, 0),
                                   open(2, "10.0.0.6", 0), reg(2, "name", 0)};
     }},
    {"at most 8 connections per address wait for admission; the full table is logged once a minute",
     [] {
         std::vector<Step> s;
         for (int c = 1; c <= 8; ++c)
             s.push_back(open(c, "10.0.0.5", 0));
         s.push_back(open(9, "10.0.0.5", 0, Verdict::Close));
         // The log entry at 0 silences this one at 1000 ms. The next one, exactly a minute after
         // the first, is logged again and starts a new silent minute, which covers connection 15
         // at the end.
         s.push_back(open(10, "10.0.0.5", 1000, Verdict::Close, false));
         s.push_back(open(11, "10.0.0.6", 1000));
         s.push_back(open(12, "10.0.0.5", kMinute, Verdict::Close, true));
         // An admitted client no longer waits; a closed one frees its place.
         s.push_back(reg(1, "one", kMinute));
         // Eight were waiting; admitting connection 1 leaves seven, so 13 fits. Closing 2 makes
         // room for 14 in the same way, and 15 finds eight again.
         s.push_back(ok(1, kMinute));
         s.push_back(open(13, "10.0.0.5", kMinute));
         s.push_back(closed(2));
         s.push_back(open(14, "10.0.0.5", kMinute));
         s.push_back(open(15, "10.0.0.5", kMinute, Verdict::Close, false));
         return s;
     }},
    {"at most 32 connections wait for admission in total",
     [] {
         std::vector<Step> s;
         // Each connection has its own address, so the limit per address cannot be what stops
         // number 33. open() turns the text into a QString before the temporary QByteArray is
         // gone.
         for (int c = 1; c <= 32; ++c)
             s.push_back(open(c, QByteArray("10.0.1." + QByteArray::number(c)).constData(), 0));
         s.push_back(open(33, "10.0.2.1", 0, Verdict::Close));
         return s;
     }},
    {"the admitted cap counts admitted and registering clients",
     [] {
         // Client 1 is admitted and 2 is still registering, which fills the cap of 2, so 3 gets
         // Close. The policy keeps connection 3 until it is told of its end; after 1 has closed,
         // the same connection registers successfully.
         return std::vector<Step> {open(1, "10.0.0.1", 0), reg(1, "a", 0), ok(1, 0),
                                   open(2, "10.0.0.2", 0), reg(2, "b", 0),
                                   open(3, "10.0.0.3", 0), reg(3, "c", 0, Verdict::Close),
                                   closed(1), reg(3, "c", 0)};
     },
     [](LocalAdmissionPolicy::Limits& l) { l.maxAdmitted = 2; }},
    {"while its address backs off, another open connection of it is closed at its next registration",
     [] {
         std::vector<Step> s {open(1, "10.0.0.5", 0), open(2, "10.0.0.5", 0)};
         guess(s, 1, 4, 0);
         s.push_back(reg(1, "guesser", 0));
         s.push_back(refused(1, 0, Verdict::Close));
         // Connection 2 was opened before the back-off began and has no failure of its own. At 100
         // ms the 10 s of its address are still running, so the registration gets Wait.
         s.push_back(reg(2, "other", 100, Verdict::Wait));
         return s;
     }},
    {"an admitted client being closed counts no more; one not yet admitted waits until it is closed",
     [] {
         // Closing 1 and 2 frees both admitted places, which 3 and 4 then take. Connections 5 and
         // 6 fill the waiting table; 5 still holds its place while closing, so 7 is turned away.
         // The ends of 1 and 2 free nothing there, so 8 is turned away too, and only the end of 5
         // lets 9 in.
         return std::vector<Step> {open(1, "10.0.0.1", 0), reg(1, "a", 0), ok(1, 0),
                                   open(2, "10.0.0.2", 0), reg(2, "b", 0), ok(2, 0),
                                   closing(1), closing(2),
                                   open(3, "10.0.0.3", 0), open(4, "10.0.0.4", 0),
                                   reg(3, "c", 0), ok(3, 0), reg(4, "d", 0), ok(4, 0),
                                   open(5, "10.0.0.5", 0), open(6, "10.0.0.6", 0),
                                   closing(5), open(7, "10.0.0.7", 0, Verdict::Close),
                                   closed(1), closed(2), open(8, "10.0.0.8", 0, Verdict::Close, false),
                                   closed(5), open(9, "10.0.0.9", 0)};
     },
     [](LocalAdmissionPolicy::Limits& l) {
         // With two places in each table, a handful of connections is enough to fill them.
         l.maxPending = 2;
         l.maxAdmitted = 2;
     }},
    {"an admitted client's second registration and a late answer are ignored",
     [] {
         // Both are dropped, not refused: the client stays admitted and no failure reason is
         // given.
         return std::vector<Step> {open(1, "10.0.0.5", 0), reg(1, "me", 0), ok(1, 0),
                                   reg(1, "me", 0, Verdict::Drop), ok(1, 0, Verdict::Drop)};
     }},
};

// Comparing names instead of enum values makes a failed check print readable words.
const char* verdictName(Verdict v)
{
    switch (v) {
    case Verdict::Admit: return "admit";
    case Verdict::Refuse: return "refuse";
    case Verdict::Close: return "close";
    case Verdict::Wait: return "wait";
    case Verdict::Drop: return "drop";
    }
    return "?";
}

} // namespace

TEST(LocalAdmissionPolicy, Rules)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.rule);
        LocalAdmissionPolicy::Limits limits;
        if (row.limits)
            row.limits(limits);
        // The limits must be changed before this line, as the policy receives them on
        // construction. The two names are the reserved uids that the uid row tries.
        LocalAdmissionPolicy policy(limits, {"all", "admin-receiver"});
        const std::vector<Step> steps = row.steps();
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            LocalAdmissionPolicy::Decision d;
            // The continue in the last two cases goes on with the next step of the loop, past the
            // checks below, because these calls return no decision.
            switch (s.event) {
            case Event::Open: d = policy.connectionOpened(s.connection, s.arg, s.atMs); break;
            case Event::Register: d = policy.registrationAttempt(s.connection, s.arg, s.atMs); break;
            case Event::Answer: d = policy.registrationAnswered(s.connection, true, s.atMs); break;
            case Event::Refused: d = policy.registrationAnswered(s.connection, false, s.atMs); break;
            case Event::Capability: d = policy.capabilityRequest(s.connection); break;
            case Event::Closing: policy.connectionClosing(s.connection); continue;
            case Event::Closed: policy.connectionClosed(s.connection); continue;
            }
            EXPECT_STREQ(verdictName(d.verdict), verdictName(s.expect)) << d.why.toStdString();
            EXPECT_EQ(d.reason, s.reason) << d.why.toStdString();
            if (s.expect == Verdict::Close || s.expect == Verdict::Wait) {
                // A full table asks the client to try again later; failures and back-off are a policy close.
                const bool fullTable = s.expect == Verdict::Close && s.reason == 0 && s.event != Event::Refused;
                // The fifth failure also closes with reason 0, which is why the event is tested as
                // well: a Refused step expects 1008, an Open turned away by a full table 1013.
                EXPECT_EQ(d.closeCode, fullTable ? 1013 : 1008);
                EXPECT_EQ(d.log, s.logged);
            }
        }
        // The counters must survive any order of closing and closed: a connection subtracted twice
        // would take them below zero.
        EXPECT_GE(policy.pendingCount(), 0);
        EXPECT_GE(policy.admittedCount(), 0);
        EXPECT_LE(policy.admittedCount(), limits.maxAdmitted);
    }
}
