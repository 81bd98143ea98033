// DNS-SD registration through avahi's dns_sd library, checked from the other
// end of a veth pair with avahi-browse (the avahi rig).
#include "services/bonjourserviceregister.h"

#include "avahipeer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <memory>
#include <optional>

using qtbonjour::BonjourRecord;
using qtbonjour::BonjourServiceRegister;

namespace {

const QString kType = QStringLiteral("_lumarotest._tcp");

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

quint32 rigInterfaceIndex()
{
    return quint32(QNetworkInterface::interfaceIndexFromName(qEnvironmentVariable("LUMARO_RIG_IF")));
}

std::optional<avahi_peer::Service> find(const QString& name)
{
    for (const avahi_peer::Service& service : avahi_peer::browse(kType)) {
        if (service.name == name)
            return service;
    }
    return std::nullopt;
}

} // namespace

// Every TXT byte (non-ASCII included) reaches the network; deleting the register withdraws the service.
// The compatibility layer's quiet switch is written while the program loads,
// before any thread runs: written on first use, it raced with readers of the
// environment on other threads.
TEST(BonjourServiceRegister, QuietSwitchIsWrittenBeforeAnyRegistration)
{
    EXPECT_EQ(qgetenv("AVAHI_COMPAT_NOWARN"), QByteArray("1"));
}

TEST(BonjourServiceRegister, RegistersWithTxtAndWithdrawsOnDeletion)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "needs the avahi rig";
    BonjourRecord record(QStringLiteral("Salle Été"), kType, QStringLiteral("_local"));
    record.setTxtEntry("room", QStringLiteral("Zürich 3"));
    record.setTxtEntry("id", "abc123");
    auto registration = std::make_unique<BonjourServiceRegister>(record, 7000, rigInterfaceIndex());
    QSignalSpy registered(registration.get(), &BonjourServiceRegister::serviceRegistered);
    QSignalSpy failed(registration.get(), &BonjourServiceRegister::error);
    registration->start();
    ASSERT_TRUE(waitFor([&] { return !registered.isEmpty() || !failed.isEmpty(); }));
    ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toInt();
    const auto reply = registered.first().first().value<BonjourRecord>();
    EXPECT_EQ(reply.serviceName(), QStringLiteral("Salle Été"));
    EXPECT_TRUE(reply.txtEntries().isEmpty());

    std::optional<avahi_peer::Service> seen;
    ASSERT_TRUE(waitFor([&] { return bool(seen = find(QStringLiteral("Salle Été"))); }));
    EXPECT_EQ(seen->port, 7000);
    EXPECT_EQ(seen->address, qEnvironmentVariable("LUMARO_RIG_ADDR"));
    EXPECT_EQ(seen->txt.value("room"), QStringLiteral("Zürich 3"));
    EXPECT_EQ(seen->txt.value("id"), "abc123");

    registration.reset();
    EXPECT_TRUE(waitFor([&] { return !find(QStringLiteral("Salle Été")); }));
}

// A record without TXT entries registers with an empty TXT record.
TEST(BonjourServiceRegister, RecordWithoutTxtRegisters)
{
    BonjourServiceRegister registration(BonjourRecord("bare", "_lumarotest._tcp", ""), 7001, rigInterfaceIndex());
    QSignalSpy registered(&registration, &BonjourServiceRegister::serviceRegistered);
    registration.start();
    ASSERT_TRUE(waitFor([&] { return !registered.isEmpty(); }));
    std::optional<avahi_peer::Service> seen;
    ASSERT_TRUE(waitFor([&] { return bool(seen = find("bare")); }));
    EXPECT_EQ(seen->port, 7001);
}

// Without the daemon the registration fails with the library's code, and nothing is registered.
TEST(BonjourServiceRegister, StoppedDaemonGivesError)
{
    ASSERT_TRUE(avahi_peer::control("stop"));
    {
        BonjourServiceRegister registration(BonjourRecord("nodaemon", "_lumarotest._tcp", ""), 7002, 0);
        QSignalSpy registered(&registration, &BonjourServiceRegister::serviceRegistered);
        QSignalSpy failed(&registration, &BonjourServiceRegister::error);
        registration.start();
        ASSERT_TRUE(waitFor([&] { return !failed.isEmpty(); }));
        EXPECT_EQ(failed.first().first().toInt(), -65537);
        EXPECT_TRUE(registered.isEmpty());
    }
    ASSERT_TRUE(avahi_peer::control("start"));
}
