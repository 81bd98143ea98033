#pragma once

#include "services/bonjourrecord.h"

#include <QObject>
#include <QThread>

struct _DNSServiceRef_t;
class QSocketNotifier;

namespace qtbonjour {

// Registers one record on one network interface with the mDNS daemon (through
// the dns_sd library), from a thread of its own that it creates and owns. The
// registration stays in force while the object lives. The daemon's answers are
// read through a socket notifier on that thread, so later ones (a rename after
// a name conflict) are taken too and the thread never blocks on the daemon.
//
// Created and destroyed on the owner's thread; registering, the reply and both
// signals happen on the register's own thread.
class BonjourServiceRegister : public QObject
{
    Q_OBJECT
public:
    // interfaceIndex 0 means every interface.
    BonjourServiceRegister(const BonjourRecord& record, quint16 port, quint32 interfaceIndex,
                           QObject* parent = nullptr);
    // From the owner's thread: releases the registration on the register's
    // thread (the service leaves the network), then stops and joins that thread.
    ~BonjourServiceRegister() override;

    // Starts the thread with the creator's priority; registration follows there.
    void start();
    // The record the daemon registered (its name may differ); empty until then.
    BonjourRecord registeredRecord() const { return m_registeredRecord; }

Q_SIGNALS:
    void error(qint32 error);
    void serviceRegistered(qtbonjour::BonjourRecord record);

private Q_SLOTS:
    void onStarted();

private:
    friend struct RegisterReply;
    void onReply(qint32 errorCode, const char* name, const char* type, const char* domain);
    void processResult();
    // On the register's thread.
    void release();

    _DNSServiceRef_t* m_serviceRef = nullptr;
    BonjourRecord m_registeredRecord;
    const BonjourRecord m_record;
    const quint16 m_port;
    const quint32 m_interfaceIndex;
    // Child of this object, on the register's thread.
    QSocketNotifier* m_notifier = nullptr;
    // Owned; joined and deleted by the destructor.
    QThread* m_thread = nullptr;
};

} // namespace qtbonjour
