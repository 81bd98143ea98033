#pragma once
// tcpdump on one link of the test's own namespace: every packet the link
// carries while the capture runs, read back as tcpdump's one-line texts.
// Immediate mode: otherwise packets wait in the kernel's ring until a block
// times out, and a capture ended early would miss them.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace network_tools {

// Turns IPv6 off on the links (and for links made later), so the kernel's own
// neighbour discovery does not fill the captures.
inline void quietIpv6(const QStringList& links)
{
    for (const QString& link : QStringList {QStringLiteral("all"), QStringLiteral("default")} + links) {
        QProcess process;
        process.start(QStringLiteral("sysctl"),
                      {QStringLiteral("-qw"), QStringLiteral("net.ipv6.conf.%1.disable_ipv6=1").arg(link)});
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
}

class PacketCapture
{
public:
    // Returns once tcpdump is listening on the link.
    explicit PacketCapture(const QString& link)
    {
        m_file = m_folder.filePath(QStringLiteral("capture.pcap"));
        m_process.start(QStringLiteral("tcpdump"), {QStringLiteral("-i"), link, QStringLiteral("-n"),
                                                    QStringLiteral("-U"), QStringLiteral("--immediate-mode"), QStringLiteral("-Z"), QStringLiteral("root"),
                                                    QStringLiteral("-w"), m_file});
        EXPECT_TRUE(m_process.waitForStarted(10000)) << "tcpdump did not start";
        const bool listening = QTest::qWaitFor(
            [&] {
                m_errors += QString::fromUtf8(m_process.readAllStandardError());
                return m_errors.contains(QLatin1String("listening on")) || m_process.state() == QProcess::NotRunning;
            },
            30000);
        EXPECT_TRUE(listening && m_errors.contains(QLatin1String("listening on"))) << m_errors.toStdString();
    }
    ~PacketCapture() { stop(); }

    // Ends the capture and returns one line per packet.
    QStringList stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
            m_errors += QString::fromUtf8(m_process.readAllStandardError());
            QProcess reader;
            reader.start(QStringLiteral("tcpdump"), {QStringLiteral("-n"), QStringLiteral("-r"), m_file});
            reader.waitForFinished(10000);
            m_packets = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return m_packets;
    }
    // What tcpdump reported on its standard error.
    QString errors() const { return m_errors; }

private:
    QTemporaryDir m_folder;
    QString m_file;
    QProcess m_process;
    QStringList m_packets;
    QString m_errors;
};

} // namespace network_tools
