/*
 * Maps uids to XMPP addresses while keeping a count per bare JID and a time mark for uids known
 * only from a capability request. admit is the bounded way in: it expires old requests, checks the
 * account and then the total, and records the entry through insert. Both insert and remove keep
 * the map, counts and marks in step. The time-ordered queue is cleaned lazily, so an item in it
 * counts only while its time equals the uid's mark.
 */
#include "signaling/remoteclienttable.h"

#include <QDebug>

#include <algorithm>

namespace nuvel {

RemoteClientTable::RemoteClientTable()
    : RemoteClientTable(Limits())
{
}

RemoteClientTable::RemoteClientTable(const Limits& limits)
    : m_limits(limits)
{
}

QString RemoteClientTable::bareJid(const QString& jid)
{
    const int slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? jid : jid.left(slash);
}

void RemoteClientTable::insert(const QString& uid, const QString& jid)
{
    const auto it = m_jids.constFind(uid);
    // The same address again turns a capability-only entry into a lasting one and leaves the
    // account count alone.
    if (it != m_jids.constEnd() && *it == jid) {
        m_capabilityAt.remove(uid);
        return;
    }
    // If the uid moves to another address, its old account must lose one from its count before the
    // new account gains one.
    remove(uid);
    m_jids.insert(uid, jid);
    ++m_perAccount[bareJid(jid)];
}

bool RemoteClientTable::remove(const QString& uid)
{
    const auto it = m_jids.find(uid);
    if (it == m_jids.end())
        return false;
    // Copied before the erase, which invalidates the iterator.
    const QString account = bareJid(*it);
    m_jids.erase(it);
    m_capabilityAt.remove(uid);
    const auto count = m_perAccount.find(account);
    // When the account's last uid leaves, its logged mark goes too, so a later refusal is logged
    // again.
    if (count != m_perAccount.end() && --*count <= 0) {
        m_perAccount.erase(count);
        m_loggedAccounts.remove(account);
    }
    return true;
}

void RemoteClientTable::clear()
{
    m_jids.clear();
    m_perAccount.clear();
    m_capabilityAt.clear();
    m_capabilityOrder.clear();
    m_loggedAccounts.clear();
}

void RemoteClientTable::expire(qint64 nowMs)
{
    while (!m_capabilityOrder.empty() && nowMs - m_capabilityOrder.front().first >= m_limits.capabilityLifetimeMs) {
        const auto [at, uid] = m_capabilityOrder.front();
        m_capabilityOrder.pop_front();
        // A uid may have joined or asked again since this item was queued. If it was queued at
        // 1000 and again at 5000, the mark is 5000, so the item from 1000 is skipped and the newer
        // one decides.
        const auto it = m_capabilityAt.constFind(uid);
        if (it != m_capabilityAt.constEnd() && *it == at)
            remove(uid);
    }
}

bool RemoteClientTable::evictOldestCapability()
{
    while (!m_capabilityOrder.empty()) {
        const auto [at, uid] = m_capabilityOrder.front();
        m_capabilityOrder.pop_front();
        const auto it = m_capabilityAt.constFind(uid);
        if (it != m_capabilityAt.constEnd() && *it == at) {
            remove(uid);
            return true;
        }
    }
    return false;
}

// Items of uids that joined or left stay until they age out; a client that
// cycles through requests, joins and leaves must not grow the queue.
void RemoteClientTable::compactOrder()
{
    // With the default 2000 entries the queue is rebuilt once it exceeds 4000 items, leaving one
    // item for each current mark.
    if (int(m_capabilityOrder.size()) <= 2 * m_limits.maxEntries)
        return;
    m_capabilityOrder.clear();
    for (auto it = m_capabilityAt.constBegin(); it != m_capabilityAt.constEnd(); ++it)
        m_capabilityOrder.emplace_back(it.value(), it.key());
    // The hash yields its entries in no useful order, while expire and evictOldestCapability rely
    // on the oldest being in front.
    std::sort(m_capabilityOrder.begin(), m_capabilityOrder.end());
}

RemoteClientTable::Admission RemoteClientTable::admit(const QString& uid, const QString& jid, Kind kind,
                                                      qint64 nowMs)
{
    expire(nowMs);
    if (m_jids.contains(uid)) {
        // A join lifts the expiry; a repeated capability request neither renews nor restores it.
        if (kind == Kind::Join)
            m_capabilityAt.remove(uid);
        return Admission::Admitted;
    }
    const QString account = bareJid(jid);
    if (m_perAccount.value(account) >= m_limits.maxUidsPerAccount) {
        if (!m_loggedAccounts.contains(account)) {
            m_loggedAccounts.insert(account);
            qWarning().noquote() << Q_FUNC_INFO << "The account" << account << "already holds"
                                 << m_limits.maxUidsPerAccount << "uids: its further uids are refused";
        }
        return Admission::AccountFull;
    }
    // Evaluation order matters: an entry is evicted only for a join into a full table, never for a
    // capability request.
    if (m_jids.size() >= m_limits.maxEntries && !(kind == Kind::Join && evictOldestCapability())) {
        if (!m_fullLogged)
            qWarning().noquote() << Q_FUNC_INFO << "The table of remote clients is full at" << m_limits.maxEntries
                                 << "entries: further requests are refused";
        m_fullLogged = true;
        return Admission::TableFull;
    }
    insert(uid, jid);
    if (kind == Kind::CapabilityRequest) {
        // Must follow insert, which clears any mark for this uid.
        m_capabilityAt.insert(uid, nowMs);
        m_capabilityOrder.emplace_back(nowMs, uid);
        compactOrder();
    }
    return Admission::Admitted;
}

} // namespace nuvel
