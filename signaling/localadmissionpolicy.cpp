/*
 * Decides which local connections may stay and register, and keeps the counts those decisions rest
 * on. A connection enters with connectionOpened(), moves through registrationAttempt() and
 * registrationAnswered() to admission, and leaves with connectionClosing() and connectionClosed().
 * The methods return a Decision for the caller to carry out and take the time as an argument, so
 * nothing here closes a socket or reads a clock. setStage() and count() keep the pending and
 * admitted totals in step with the connection table. Failed registrations are remembered per
 * address in the failures object, and an address that has to wait is turned away before the other
 * limits are looked at.
 */
#include "signaling/localadmissionpolicy.h"

#include <algorithm>
#include <limits>

namespace nuvel {

namespace {
// Half the minimum, so that subtracting it from a present time cannot overflow: 1000 - kNever is
// about 4.6e18 and fits in qint64, while 1000 minus the full minimum would not.
constexpr qint64 kNever = std::numeric_limits<qint64>::min() / 2;
}

LocalAdmissionPolicy::LocalAdmissionPolicy(const Limits& l, const QStringList& reservedUids)
    : limits(l)
    , reserved(reservedUids)
    , failures(RefusalBackoff::Limits {l.maxFailures, l.failureWindowMs, l.firstBackoffSeconds, l.maxBackoffSeconds,
                                       l.maxAddresses})
{
    // Makes the first refusal of each kind due for the log, whatever the time is.
    std::fill(std::begin(lastFullLog), std::end(lastFullLog), kNever);
}

// Refusal for lack of room. It is not recorded as a failure of the address, so a full table does
// not lead to a waiting time.
LocalAdmissionPolicy::Decision LocalAdmissionPolicy::full(FullKind kind, const QString& why, qint64 nowMs)
{
    Decision decision;
    decision.verdict = Verdict::Close;
    decision.closeCode = kCloseTryAgainLater;
    decision.why = why;
    // Each kind has its own interval, and only a logged refusal moves its start. With an interval
    // of 10000 ms, refusals at 1000, 5000 and 11000 ms are logged at 1000 and 11000.
    decision.log = nowMs - lastFullLog[kind] >= limits.fullLogIntervalMs;
    if (decision.log)
        lastFullLog[kind] = nowMs;
    return decision;
}

qint64 LocalAdmissionPolicy::backoffLeftMs(const QString& address, qint64 nowMs) const
{
    return failures.backoffLeftMs(address, nowMs);
}

// Makes room in the address table. An entry outlives its last connection and goes here, once
// nothing is open from the address and its failures are forgotten as well.
void LocalAdmissionPolicy::pruneAddresses(qint64 nowMs)
{
    for (auto it = addresses.begin(); it != addresses.end();) {
        if (it->open == 0 && !failures.remembers(it.key(), nowMs))
            it = addresses.erase(it);
        else
            ++it;
    }
}

LocalAdmissionPolicy::Decision LocalAdmissionPolicy::connectionOpened(ConnectionId id, const QString& address,
                                                                       qint64 nowMs)
{
    if (const qint64 left = backoffLeftMs(address, nowMs)) {
        Decision decision;
        decision.verdict = Verdict::Wait;
        decision.closeCode = kClosePolicy;
        // Rounded up to whole seconds, so 1 ms left reads as 1 s and 2500 ms as 3 s, never as 0 s.
        decision.why = QStringLiteral("too many failed registrations, waiting %1 s more").arg((left + 999) / 1000);
        return decision;
    }
    if (pending >= limits.maxPending)
        return full(PendingFull,
                    QStringLiteral("already %1 connections waiting for admission, the maximum is %2")
                        .arg(pending)
                        .arg(limits.maxPending),
                    nowMs);
    auto it = addresses.find(address);
    if (it == addresses.end()) {
        // Pruning walks the whole table, so it is done just when a new address finds it full; the
        // size is then tested again.
        if (addresses.size() >= limits.maxAddresses)
            pruneAddresses(nowMs);
        if (addresses.size() >= limits.maxAddresses)
            return full(AddressTableFull,
                        QStringLiteral("already %1 peer addresses tracked, the maximum is %2")
                            .arg(addresses.size())
                            .arg(limits.maxAddresses),
                        nowMs);
        it = addresses.insert(address, Address());
    }
    if (it->pending >= limits.maxPendingPerAddress)
        return full(AddressFull,
                    QStringLiteral("already %1 connections of this address waiting for admission, the maximum is %2")
                        .arg(it->pending)
                        .arg(limits.maxPendingPerAddress),
                    nowMs);
    // open lasts until connectionClosed(), pending until admission or closing has finished. Both
    // are raised by hand here, so a new Connection has to start as Counted::Pending for count() to
    // take the same amount back.
    ++it->open;
    ++it->pending;
    ++pending;
    Connection connection;
    connection.address = address;
    // The id must not be in use: insert() would replace the older entry while its share of the
    // counts stayed behind. A connection turned away above is not entered, and a later
    // connectionClosed() for it changes nothing.
    connections.insert(id, connection);
    return Decision();
}

// Adds (step 1) or takes back (step -1) what the connection contributes to the totals.
// Counted::Neither contributes nothing.
void LocalAdmissionPolicy::count(const Connection& connection, int step)
{
    if (connection.counted == Counted::Admitted) {
        admitted += step;
    } else if (connection.counted == Counted::Pending) {
        pending += step;
        auto address = addresses.find(connection.address);
        if (address != addresses.end())
            address->pending += step;
    }
}

void LocalAdmissionPolicy::setStage(Connection& connection, Stage stage)
{
    // The old share is taken back before counted changes and the new one added after it. Admitting
    // one of 3 pending connections beside 2 admitted ones gives 2 and 3. A closing connection
    // gives up an admitted place at once, but keeps a pending place until it is really closed, so
    // half-closed connections still count against the pending limits.
    count(connection, -1);
    if (stage == Stage::Admitted)
        connection.counted = Counted::Admitted;
    else if (stage == Stage::Closing)
        connection.counted = connection.counted == Counted::Admitted ? Counted::Neither : connection.counted;
    else
        connection.counted = Counted::Pending;
    count(connection, 1);
    connection.stage = stage;
    // Frees the uid for other connections as soon as a registration is refused or the connection
    // starts to close.
    if (stage != Stage::Registering && stage != Stage::Admitted)
        connection.uid.clear();
}

QString LocalAdmissionPolicy::uidRefusal(const QString& uid, ConnectionId requester, int* reason) const
{
    *reason = kReasonRefused;
    // Tested first, because connections that hold no uid have an empty one and would match it in
    // the loop below.
    if (uid.isEmpty())
        return QStringLiteral("empty uid");
    if (uid.size() > limits.maxUidLength)
        return QStringLiteral("uid longer than %1 characters").arg(limits.maxUidLength);
    if (reserved.contains(uid) || (!ownAddress.isEmpty() && uid == ownAddress))
        return QStringLiteral("reserved uid ") + uid;
    for (auto it = connections.constBegin(); it != connections.constEnd(); ++it) {
        if (it.key() != requester && it->uid == uid) {
            *reason = kReasonDuplicateUid;
            return QStringLiteral("uid held by another connection: ") + uid;
        }
    }
    // An empty text means the uid is acceptable; the reason is then of no use to the caller.
    return QString();
}

LocalAdmissionPolicy::Decision LocalAdmissionPolicy::failure(Connection& connection, int reason, const QString& why,
                                                             qint64 nowMs)
{
    // Records the failure and returns the waiting time it leads to. Zero means the client is told
    // of the refusal and may try again on the same connection.
    const int backoffSeconds = failures.refusalSent(connection.address, nowMs);
    Decision decision;
    decision.reason = reason;
    decision.why = why;
    if (backoffSeconds == 0) {
        decision.verdict = Verdict::Refuse;
        return decision;
    }
    decision.verdict = Verdict::Close;
    decision.closeCode = kClosePolicy;
    decision.why = QStringLiteral("%1; %2 failed registrations from the address, which waits %3 s")
                       .arg(why)
                       .arg(limits.maxFailures)
                       .arg(backoffSeconds);
    return decision;
}

LocalAdmissionPolicy::Decision LocalAdmissionPolicy::registrationAttempt(ConnectionId id, const QString& uid,
                                                                         qint64 nowMs)
{
    auto it = connections.find(id);
    if (it == connections.end() || it->stage == Stage::Closing)
        return Decision {Verdict::Drop, 0, 0, QStringLiteral("connection not open"), false};
    Connection& connection = it.value();
    if (connection.stage == Stage::Admitted)
        return Decision {Verdict::Drop, 0, 0, QStringLiteral("already admitted"), true};
    // Concerns connections opened before the address had to wait as well. An attempt made during
    // the wait is not recorded as a further failure.
    if (const qint64 left = backoffLeftMs(connection.address, nowMs)) {
        Decision decision;
        decision.verdict = Verdict::Wait;
        decision.closeCode = kClosePolicy;
        decision.why = QStringLiteral("too many failed registrations, waiting %1 s more").arg((left + 999) / 1000);
        return decision;
    }
    // The second attempt counts as a failure, while the first keeps its uid and goes on waiting
    // for its answer.
    if (connection.stage == Stage::Registering)
        return failure(connection, kReasonRefused, QStringLiteral("a registration is still waiting for its answer"),
                       nowMs);
    int reason = 0;
    const QString refusal = uidRefusal(uid, id, &reason);
    if (!refusal.isEmpty())
        return failure(connection, reason, refusal, nowMs);
    int registering = 0;
    for (const Connection& other : qAsConst(connections))
        registering += other.stage == Stage::Registering ? 1 : 0;
    // Registrations still waiting for an answer take a place too. With a maximum of 10, 8 admitted
    // and 2 registering, a further one is turned away; otherwise three positive answers could
    // bring the total to 11.
    if (admitted + registering >= limits.maxAdmitted)
        return full(AdmittedFull,
                    QStringLiteral("already %1 clients, the maximum is %2")
                        .arg(admitted + registering)
                        .arg(limits.maxAdmitted),
                    nowMs);
    // From here on the uid is refused to others as a duplicate. The connection still counts as
    // pending until the answer comes.
    connection.uid = uid;
    setStage(connection, Stage::Registering);
    return Decision();
}

LocalAdmissionPolicy::Decision LocalAdmissionPolicy::registrationAnswered(ConnectionId id, bool ok, qint64 nowMs)
{
    auto it = connections.find(id);
    // An answer that comes after the connection began to close is dropped here, so it cannot admit
    // it again.
    if (it == connections.end() || it->stage != Stage::Registering)
        return Decision {Verdict::Drop, 0, 0, QStringLiteral("no registration waiting"), false};
    Connection& connection = it.value();
    if (ok) {
        setStage(connection, Stage::Admitted);
        connection.capabilityRequests = 0;
        return Decision();
    }
    // Goes back before the failure is recorded, which frees the uid and lets the client register
    // again if the verdict leaves it connected.
    setStage(connection, Stage::Connected);
    // The meeting already answered the client: no refusal of our own.
    return failure(connection, 0, QStringLiteral("registration refused by the meeting"), nowMs);
}

LocalAdmissionPolicy::Decision LocalAdmissionPolicy::capabilityRequest(ConnectionId id)
{
    auto it = connections.find(id);
    if (it == connections.end() || it->stage == Stage::Closing || it->stage == Stage::Admitted)
        return Decision {Verdict::Drop, 0, 0, QStringLiteral("connection not waiting for admission"), false};
    // Limits requests that are unanswered at the same time, not their total; each answer makes
    // room for another.
    if (it->capabilityRequests >= limits.maxCapabilityRequests)
        return Decision {Verdict::Drop, 0, 0,
                         QStringLiteral("already %1 capability requests unanswered").arg(it->capabilityRequests),
                         true};
    ++it->capabilityRequests;
    return Decision();
}

void LocalAdmissionPolicy::capabilityAnswered(ConnectionId id)
{
    auto it = connections.find(id);
    // Admission sets the counter to 0, so answers to earlier requests may still arrive; the test
    // keeps it from going negative.
    if (it != connections.end() && it->capabilityRequests > 0)
        --it->capabilityRequests;
}

void LocalAdmissionPolicy::connectionClosing(ConnectionId id)
{
    auto it = connections.find(id);
    if (it != connections.end())
        setStage(it.value(), Stage::Closing);
}

void LocalAdmissionPolicy::connectionClosed(ConnectionId id)
{
    auto it = connections.find(id);
    if (it == connections.end())
        return;
    auto address = addresses.find(it->address);
    if (address != addresses.end())
        --address->open;
    // Takes back whatever is still counted, so a connection that closes without
    // connectionClosing() leaves the totals right too. It reads the entry and has to come before
    // the erase.
    count(it.value(), -1);
    connections.erase(it);
}

LocalAdmissionPolicy::Stage LocalAdmissionPolicy::stage(ConnectionId id) const
{
    const auto it = connections.constFind(id);
    return it == connections.constEnd() ? Stage::Unknown : it->stage;
}

int LocalAdmissionPolicy::pendingCount() const
{
    // Includes registering connections and those that began to close before they were admitted.
    return pending;
}

int LocalAdmissionPolicy::admittedCount() const
{
    return admitted;
}

} // namespace nuvel
