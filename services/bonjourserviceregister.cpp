/*
 * Registers one service with the mDNS daemon and turns the daemon's answers into signals. start()
 * launches the thread, whose started signal runs onStarted; that packs the TXT entries, registers
 * and puts a notifier on the library's socket. When the socket turns readable, processResult lets
 * the library read the answer, which calls RegisterReply::call and through it onReply. While the
 * thread runs, the service reference and the notifier are used there, so the destructor has
 * release() run there too.
 */
#include "services/bonjourserviceregister.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QtEndian>

#include <dns_sd.h>

#include <cstdlib>
#include <vector>

namespace qtbonjour {

namespace {

// The compatibility layer warns on every use of the library otherwise; a value
// set by the host is kept. Written at start-up, before any thread runs: a
// write to the environment races with every reader of it.
const bool g_compatQuiet = [] {
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    return true;
}();

} // namespace

struct RegisterReply
{
    static void DNSSD_API call(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType errorCode, const char* name,
                               const char* type, const char* domain, void* context)
    {
        if (!context)
            return;
        static_cast<BonjourServiceRegister*>(context)->onReply(errorCode, name, type, domain);
    }
};

BonjourServiceRegister::BonjourServiceRegister(const BonjourRecord& record, quint16 port, quint32 interfaceIndex,
                                               QObject* parent)
    : QObject(parent)
    , m_record(record)
    , m_port(port)
    , m_interfaceIndex(interfaceIndex)
    , m_thread(new QThread)
{
    // Receivers on other threads get the signals queued, and queued arguments need registered
    // types.
    qRegisterMetaType<qtbonjour::BonjourRecord>("qtbonjour::BonjourRecord");
    qRegisterMetaType<qint32>("qint32");
    m_thread->setObjectName(QStringLiteral("BonjourServiceRegister"));
    moveToThread(m_thread);
    connect(m_thread, &QThread::started, this, &BonjourServiceRegister::onStarted);
}

BonjourServiceRegister::~BonjourServiceRegister()
{
    // A blocking call to the current thread would deadlock, hence the second test. The other
    // branch also serves a thread that was never started.
    if (m_thread->isRunning() && QThread::currentThread() != m_thread) {
        // The notifier and the reference belong to the register's thread.
        QMetaObject::invokeMethod(this, [this] { release(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
    } else {
        release();
        m_thread->quit();
    }
    if (QThread::currentThread() != m_thread)
        delete m_thread;
    else
        m_thread->deleteLater();
}

void BonjourServiceRegister::start()
{
    m_thread->start(QThread::InheritPriority);
}

void BonjourServiceRegister::release()
{
    // The notifier goes first, because the reference owns the socket it watches.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_serviceRef) {
        DNSServiceRefDeallocate(m_serviceRef);
        m_serviceRef = nullptr;
    }
}

void BonjourServiceRegister::onStarted()
{
    if (m_serviceRef) {
        qWarning() << "Warning: Already registered a service for this object, aborting new register";
        return;
    }
    // The library expects network byte order: port 8080 (0x1F90) must lie in memory as 1F 90.
    const quint16 networkPort = qToBigEndian(m_port);

    TXTRecordRef txt;
    // Backs the TXT record while the entries fit and must outlive it; the library allocates its
    // own memory for more, which TXTRecordDeallocate frees.
    std::vector<char> buffer(256);
    const QMap<QString, QString> entries = m_record.txtEntries();
    const bool hasTxt = !entries.isEmpty();
    if (hasTxt) {
        TXTRecordCreate(&txt, quint16(buffer.size()), buffer.data());
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            const QByteArray key = it.key().toUtf8();
            // The size is tested before the cast to quint8, which would turn 300 into 44. The
            // first refused entry ends the whole registration.
            const QByteArray value = it.value().toUtf8();
            // A TXT entry holds at most 255 bytes of key, "=" and value.
            const DNSServiceErrorType result =
                value.size() > 255 ? kDNSServiceErr_BadParam
                                   : TXTRecordSetValue(&txt, key.constData(), quint8(value.size()), value.constData());
            if (result != kDNSServiceErr_NoError) {
                TXTRecordDeallocate(&txt);
                Q_EMIT error(result);
                return;
            }
        }
    }

    DNSServiceRef ref = nullptr;
    DNSServiceErrorType result = DNSServiceRegister(
        &ref, 0, m_interfaceIndex, m_record.serviceName().toUtf8().constData(),
        m_record.registeredType().toUtf8().constData(), nullptr, nullptr, networkPort,
        hasTxt ? TXTRecordGetLength(&txt) : 0, hasTxt ? TXTRecordGetBytesPtr(&txt) : nullptr,
        &RegisterReply::call, this);
    if (hasTxt)
        TXTRecordDeallocate(&txt);
    if (result != kDNSServiceErr_NoError) {
        Q_EMIT error(result);
        return;
    }
    // Stored only on success, so after a failure release() finds nothing to free.
    m_serviceRef = ref;
    m_notifier = new QSocketNotifier(DNSServiceRefSockFD(m_serviceRef), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BonjourServiceRegister::processResult);
}

void BonjourServiceRegister::processResult()
{
    if (!m_serviceRef)
        return;
    const DNSServiceErrorType result = DNSServiceProcessResult(m_serviceRef);
    // A closed socket stays readable, so a notifier left enabled would fire again and again.
    if (result != kDNSServiceErr_NoError) {
        // The daemon went away: nothing more will come on this reference.
        m_notifier->setEnabled(false);
        Q_EMIT error(result);
    }
}

void BonjourServiceRegister::onReply(qint32 errorCode, const char* name, const char* type, const char* domain)
{
    if (errorCode != kDNSServiceErr_NoError) {
        Q_EMIT error(errorCode);
        return;
    }
    // A later reply replaces the record. It carries no TXT entries, since the reply brings none.
    m_registeredRecord = BonjourRecord(name, type, domain);
    Q_EMIT serviceRegistered(m_registeredRecord);
}

} // namespace qtbonjour
