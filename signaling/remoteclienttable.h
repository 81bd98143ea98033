#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <utility>

namespace nuvel {

// The XMPP address (full JID) of each remote participant's uid, or of a lobby
// member (keyed by its JID), with the bounds an outside account can hold: a
// few uids per account (bare JID), a total, and capability requests that
// lapse when no join follows. It owns no timer and is told the steady time.
class RemoteClientTable
{
public:
    enum class Kind { CapabilityRequest, Join };
    enum class Admission { Admitted, AccountFull, TableFull };

    struct Limits
    {
        int maxUidsPerAccount = 4;
        int maxEntries = 2000;
        qint64 capabilityLifetimeMs = 5 * 60 * 1000;
    };

    RemoteClientTable();
    explicit RemoteClientTable(const Limits& limits);

    // uid -> full JID.
    const QHash<QString, QString>& jids() const { return m_jids; }
    QString value(const QString& uid) const { return m_jids.value(uid); }
    bool contains(const QString& uid) const { return m_jids.contains(uid); }
    QString uidOf(const QString& jid) const { return m_jids.key(jid); }
    int size() const { return m_jids.size(); }
    bool isCapabilityOnly(const QString& uid) const { return m_capabilityAt.contains(uid); }
    int uidsOfAccount(const QString& jid) const { return m_perAccount.value(bareJid(jid)); }

    // Unchecked: entries the receiver vouches for (its own participants, lobby members).
    void insert(const QString& uid, const QString& jid);
    bool remove(const QString& uid);
    void clear();

    // Capability-only entries past their lifetime leave.
    void expire(qint64 nowMs);
    // Records jid for uid within the bounds; the caller has checked that uid
    // is free or already jid's. A join into a full table takes the place of
    // the oldest capability-only entry. Each account's refusal is logged once.
    Admission admit(const QString& uid, const QString& jid, Kind kind, qint64 nowMs);

    static QString bareJid(const QString& jid);

private:
    bool evictOldestCapability();
    void compactOrder();

    const Limits m_limits;
    QHash<QString, QString> m_jids;
    QHash<QString, int> m_perAccount;
    // Capability-only uids with the time of their request, and the same
    // oldest first (items of uids since joined or gone are skipped).
    QHash<QString, qint64> m_capabilityAt;
    std::deque<std::pair<qint64, QString>> m_capabilityOrder;
    QSet<QString> m_loggedAccounts;
    bool m_fullLogged = false;
};

} // namespace nuvel
