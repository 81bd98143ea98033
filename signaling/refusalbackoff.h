#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <deque>

namespace nuvel {

// Counts the refusals the receiver sends to each peer (a local client's
// network address, a remote client's XMPP address) and decides when that peer
// must wait: after maxFailures refusals within the window it backs off, and a
// back-off that follows soon after the previous one lasts twice as long. The
// table of peers is bounded; it owns no timer and is told the steady time.
class RefusalBackoff
{
public:
    struct Limits
    {
        int maxFailures = 5; // within failureWindowMs
        qint64 failureWindowMs = 10 * 60 * 1000;
        int firstBackoffSeconds = 10; // doubled at each further back-off
        int maxBackoffSeconds = 3600;
        int maxKeys = 4096; // addresses remembered; a full table forgets the quietest first
    };

    RefusalBackoff();
    explicit RefusalBackoff(const Limits& limits);

    // One more refusal sent to key; the seconds of the back-off it starts, or 0.
    int refusalSent(const QString& key, qint64 nowMs);
    // Milliseconds key must still wait; 0 when it may try.
    qint64 backoffLeftMs(const QString& key, qint64 nowMs) const;
    // Whether a refusal or back-off of key still counts (within the window).
    bool remembers(const QString& key, qint64 nowMs) const;
    int size() const { return int(entries.size()); }
    const Limits& currentLimits() const { return limits; }

private:
    struct Entry
    {
        std::deque<qint64> failures; // oldest first, at most maxFailures
        int backoffSeconds = 0;
        qint64 backoffUntil = 0;
        bool backedOff = false;
        qint64 lastSeen = 0;
    };

    bool stillCounts(const Entry& entry, qint64 nowMs) const;

    void makeRoom(qint64 nowMs);

    const Limits limits;
    QHash<QString, Entry> entries;
    bool fullLogged = false;
};

} // namespace nuvel
