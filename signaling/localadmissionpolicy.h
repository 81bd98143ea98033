#pragma once

#include "signaling/refusalbackoff.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>


namespace nuvel {

// Decides which local connections the receiver takes, which registrations
// reach the meeting and when a peer address must wait. It owns no socket and
// no timer: the local messenger tells it what happened on its connections
// (keyed by a connection id and the peer's address) with the current steady
// time, and does what it answers.
//
// Failed registrations count per peer address across connections, in a
// sliding window, so reconnecting does not reset the count. Connections not
// yet admitted are limited in total and per address; admitted ones in total.
class LocalAdmissionPolicy
{
public:
    using ConnectionId = quint64;

    struct Limits
    {
        int maxPending = 32; // connections not yet admitted, all addresses together
        int maxPendingPerAddress = 8;
        int maxAdmitted = 100;
        int maxFailures = 5; // within failureWindowMs, from one address
        qint64 failureWindowMs = 10 * 60 * 1000;
        int firstBackoffSeconds = 10; // doubled at each further back-off
        int maxBackoffSeconds = 3600;
        int maxUidLength = 128;
        int maxCapabilityRequests = 4; // unanswered, per connection not yet admitted
        int maxAddresses = 4096; // addresses remembered for their failures and back-off
        qint64 fullLogIntervalMs = 60 * 1000;
    };

    enum class Verdict {
        Admit, // go on: accept the connection, hand the message to the meeting, admit the client
        Refuse, // answer "connection-refused" with the reason; the connection stays
        Close, // close the connection (after the refusal, when there is a reason)
        Wait, // the address backs off: close the connection
        Drop, // ignore the message without an answer
    };
    enum class Stage { Unknown, Connected, Registering, Admitted, Closing };

    // Refusal reasons of "connection-refused".
    static constexpr int kReasonRefused = 1;
    static constexpr int kReasonDuplicateUid = 2;
    // WebSocket close codes.
    static constexpr int kClosePolicy = 1008;
    static constexpr int kCloseTryAgainLater = 1013;

    struct Decision
    {
        Verdict verdict = Verdict::Admit;
        int reason = 0; // refusal reason to send first, 0 for none
        int closeCode = 0; // for Close and Wait
        QString why; // for the log line
        bool log = true; // false while the same kind of refusal was logged less than a minute ago
    };

    LocalAdmissionPolicy(const Limits& limits, const QStringList& reservedUids);

    // A WebSocket connection from the address is open.
    Decision connectionOpened(ConnectionId id, const QString& address, qint64 nowMs);
    // The connection asks to register with the uid.
    Decision registrationAttempt(ConnectionId id, const QString& uid, qint64 nowMs);
    // The meeting answered the connection's pending registration.
    Decision registrationAnswered(ConnectionId id, bool ok, qint64 nowMs);
    // A connection not yet admitted asks for the capabilities; the answer goes to it alone.
    Decision capabilityRequest(ConnectionId id);
    void capabilityAnswered(ConnectionId id);
    // The receiver closes the connection: its uid is free at once. One not yet
    // admitted still counts as pending until connectionClosed; an admitted one
    // counts no more (its peer may take long to finish the close).
    void connectionClosing(ConnectionId id);
    void connectionClosed(ConnectionId id);

    // The receiver's own XMPP address, refused as a uid like the reserved ones.
    void setOwnAddress(const QString& address) { ownAddress = address; }

    Stage stage(ConnectionId id) const;
    const Limits& currentLimits() const { return limits; }
    int pendingCount() const;
    int admittedCount() const;

private:
    // Which count a connection is part of.
    enum class Counted { Pending, Admitted, Neither };
    struct Connection
    {
        QString address;
        Stage stage = Stage::Connected;
        Counted counted = Counted::Pending;
        QString uid; // while registering or admitted
        int capabilityRequests = 0;
    };
    struct Address
    {
        int open = 0; // connections of the address in any stage
        int pending = 0;
    };
    enum FullKind { PendingFull, AddressFull, AdmittedFull, AddressTableFull, FullKinds };

    Decision failure(Connection& connection, int reason, const QString& why, qint64 nowMs);
    Decision full(FullKind kind, const QString& why, qint64 nowMs);
    // Null when the address is not backing off; otherwise the seconds left.
    qint64 backoffLeftMs(const QString& address, qint64 nowMs) const;
    QString uidRefusal(const QString& uid, ConnectionId requester, int* reason) const;
    void setStage(Connection& connection, Stage stage);
    void count(const Connection& connection, int step);
    // Forgets addresses with no connection, no recent failure and no recent back-off.
    void pruneAddresses(qint64 nowMs);

    const Limits limits;
    const QStringList reserved;
    // Failed registrations and back-off, per address.
    RefusalBackoff failures;
    QString ownAddress;
    QHash<ConnectionId, Connection> connections;
    QHash<QString, Address> addresses;
    int pending = 0;
    int admitted = 0;
    qint64 lastFullLog[FullKinds];
};

} // namespace nuvel
