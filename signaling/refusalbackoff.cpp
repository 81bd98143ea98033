/*
 * Keeps, for each key, a sliding window of recent refusals and the end of its last back-off.
 * refusalSent drops old failures, adds the new one and starts a back-off when the limit is
 * reached; backoffLeftMs only reads the result. Entries are swept when a new key arrives, not by
 * time. All times passed in must come from the same steady clock, since they are subtracted from
 * one another.
 */
#include "signaling/refusalbackoff.h"

#include <QDebug>

#include <algorithm>

namespace nuvel {

RefusalBackoff::RefusalBackoff()
    : RefusalBackoff(Limits())
{
}

RefusalBackoff::RefusalBackoff(const Limits& l)
    : limits(l)
{
}

qint64 RefusalBackoff::backoffLeftMs(const QString& key, qint64 nowMs) const
{
    const auto it = entries.constFind(key);
    // At exactly backoffUntil the wait is over, so a positive result is at least 1 ms.
    if (it == entries.constEnd() || !it->backedOff || it->backoffUntil <= nowMs)
        return 0;
    return it->backoffUntil - nowMs;
}

bool RefusalBackoff::stillCounts(const Entry& entry, qint64 nowMs) const
{
    const bool recentFailure = !entry.failures.empty() && nowMs - entry.failures.back() < limits.failureWindowMs;
    // The doubling is remembered for a window after the back-off ends.
    const bool recentBackoff = entry.backedOff && nowMs - entry.backoffUntil < limits.failureWindowMs;
    return recentFailure || recentBackoff;
}

bool RefusalBackoff::remembers(const QString& key, qint64 nowMs) const
{
    const auto it = entries.constFind(key);
    return it != entries.constEnd() && stillCounts(*it, nowMs);
}

int RefusalBackoff::refusalSent(const QString& key, qint64 nowMs)
{
    // Only a new key can grow the table. Room is made before the reference below is taken, because
    // erasing or inserting could invalidate it.
    if (!entries.contains(key))
        makeRoom(nowMs);
    Entry& entry = entries[key];
    entry.lastSeen = nowMs;
    while (!entry.failures.empty() && nowMs - entry.failures.front() >= limits.failureWindowMs)
        entry.failures.pop_front();
    entry.failures.push_back(nowMs);
    if (int(entry.failures.size()) < limits.maxFailures)
        return 0;
    // With the default limits the fifth refusal within ten minutes gives 10 s, the next five give
    // 20 s, then 40 s, up to 3600 s from the tenth back-off on. Refusals during a running back-off
    // also lead to doubling, as the difference is then negative.
    const bool doubling = entry.backedOff && nowMs - entry.backoffUntil < limits.failureWindowMs;
    entry.backoffSeconds =
        doubling ? std::min(entry.backoffSeconds * 2, limits.maxBackoffSeconds) : limits.firstBackoffSeconds;
    entry.backoffUntil = nowMs + qint64(entry.backoffSeconds) * 1000;
    entry.backedOff = true;
    // The next back-off needs a full set of new refusals; otherwise every further refusal would
    // start one.
    entry.failures.clear();
    return entry.backoffSeconds;
}

void RefusalBackoff::makeRoom(qint64 nowMs)
{
    // Entries whose failures and back-off have all aged out say nothing any more.
    for (auto it = entries.begin(); it != entries.end();)
        it = stillCounts(*it, nowMs) ? std::next(it) : entries.erase(it);
    if (entries.size() < limits.maxKeys)
        return;
    if (!fullLogged) {
        qWarning().noquote() << Q_FUNC_INFO << "The table of refused peers is full at" << limits.maxKeys
                             << "addresses: the least recently refused ones are forgotten";
        fullLogged = true;
    }
    // Never forget one that is backing off while another can go.
    auto victim = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const bool waiting = it->backedOff && it->backoffUntil > nowMs;
        const bool victimWaiting = victim != entries.end() && victim->backedOff && victim->backoffUntil > nowMs;
        if (victim == entries.end() || (victimWaiting && !waiting)
            || (victimWaiting == waiting && it->lastSeen < victim->lastSeen))
            victim = it;
    }
    if (victim != entries.end())
        entries.erase(victim);
}

} // namespace nuvel
