// The whole program and crash reports: a run killed by a fatal signal leaves a
// report, the next run sends it once it holds the instance lock, a refused
// second instance sends nothing, and a malformed DSN sends nothing.
#include "app/core/appdatalinux.h"
#include "envelopereceiver.h"
#include "programlogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

// Runs the real program as a child process against a local envelope receiver, then compares what
// arrived there, what is left in the report folder and what the logs say. Each test gets its own
// temporary data tree and certificate from SetUp(), writes the configuration with configure() and
// only then calls start(). The receiver is shared by the whole suite, so m_seen holds the number
// of envelopes from earlier tests and expected counts are relative to it. Waits on log lines put
// the steps of the two processes in order.
const QString kKey = QStringLiteral("fedcba9876543210fedcba9876543210");

class CrashReportStartupTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_receiver = new EnvelopeReceiver(kKey); }
    static void TearDownTestSuite() { delete s_receiver; }

    void SetUp() override
    {
        m_dataFolder = m_data.path() + QStringLiteral("/QuorvelTechnologiesLtd/LumaroCast");
        ASSERT_TRUE(QDir().mkpath(m_dataFolder));
        ASSERT_TRUE(QDir().mkpath(m_data.filePath(QStringLiteral("certs"))));
        // The key is written without a passphrase and under the name keyPath() gives, because
        // configure() later opens it with no passphrase. execute() returns -2 when openssl cannot
        // be started and -1 when it crashes, so the check for 0 covers those cases too.
        const int rc = QProcess::execute(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), keyPath(), QStringLiteral("-out"),
             m_data.filePath(QStringLiteral("certs/ssl_cert.pem"))});
        ASSERT_EQ(rc, 0);
        m_seen = s_receiver->envelopes().size();
    }

    QString keyPath() const { return m_data.filePath(QStringLiteral("certs/marquelbox_key-nopass.pem")); }
    QString reportFolder() const { return m_dataFolder + QStringLiteral("/.sentry_native"); }
    QStringList reports() const
    {
        // Takes each file whose name begins with crash-, whatever its ending; the first test
        // checks the .txt ending itself.
        return QDir(reportFolder()).entryList({QStringLiteral("crash-*")}, QDir::Files);
    }

    // The program's enciphered configuration file, keyed by the server key as the program reads it.
    void configure(const QString& dsn)
    {
        QFile keyFile(keyPath());
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
        const QSslKey key(&keyFile, QSsl::Rsa);
        // The cipher key is the PEM text Qt writes for the parsed key, which need not match the
        // bytes in the file. SetUp() must have made the key before this runs.
        nuvel::AppDataLinux data(m_dataFolder + QStringLiteral("/ReceiverSettings.qv"), QString::fromLatin1(key.toPem()));
        EXPECT_TRUE(data.setValue(QStringLiteral("crashreport/dsn"), dsn));
        EXPECT_TRUE(data.setValue(QStringLiteral("app/channel"), QStringLiteral("beta")));
        EXPECT_TRUE(data.setValue(QStringLiteral("app/serial"), QStringLiteral("BOX-77")));
    }

    std::unique_ptr<QProcess> start()
    {
        // The caller owns the process. Destroying a QProcess that still runs kills it, so a test
        // left early by a failed assertion leaves no program behind.
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_DIRS"), m_data.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path() + QStringLiteral("/home"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(LUMARO_PROGRAM),
                       {QStringLiteral("--cert-dir"), m_data.filePath(QStringLiteral("certs"))});
        // A fatal assertion cannot be used in a function that returns a value, so a failed start
        // is recorded here and the process is returned anyway.
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    QString allLogs() const { return programLogs(m_dataFolder); }
    bool waitForLog(const QString& text) const { return waitForProgramLog(m_dataFolder, text, 1, 90000); }

    static EnvelopeReceiver* s_receiver;
    QTemporaryDir m_data;
    QString m_dataFolder;
    int m_seen = 0;
};

EnvelopeReceiver* CrashReportStartupTest::s_receiver = nullptr;

TEST_F(CrashReportStartupTest, TheNextRunSendsTheReportAndARefusedSecondInstanceSendsNothing)
{
    // The 5 at the end of the DSN is the project, which comes back below in the request path
    // /api/5/envelope/.
    configure(QStringLiteral("\"http://%1@127.0.0.1:%2/5\"").arg(kKey).arg(s_receiver->port()));
    // With each send refused, the report has to stay on disk. The later counts of 1 rely on this:
    // the second instance has a report it could send and still must not.
    s_receiver->answer("500");

    auto crashed = start();
    // Crashing only after this line is logged also puts it in the log that the attachment check
    // looks for.
    ASSERT_TRUE(waitForLog(QStringLiteral("Application engine loaded."))) << allLogs().toStdString();
    ::kill(pid_t(crashed->processId()), SIGSEGV);
    ASSERT_TRUE(crashed->waitForFinished(30000));
    // CrashExit means the process ended by a signal, so writing the report must not turn the crash
    // into an ordinary exit.
    EXPECT_EQ(crashed->exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(reports().size(), 1) << reports().join(' ').toStdString();
    EXPECT_TRUE(reports().first().endsWith(QStringLiteral(".txt")));

    auto next = start();
    // Waits for one envelope more than before the test. With 3 seen earlier it waits for 4 and
    // reads index 3, the first new one.
    ASSERT_TRUE(s_receiver->waitForEnvelopes(m_seen + 1, 240000)) << allLogs().toStdString();
    const QJsonObject envelope = s_receiver->envelopes().at(m_seen);
    EXPECT_TRUE(envelope[QStringLiteral("auth")].toBool());
    EXPECT_EQ(envelope[QStringLiteral("path")].toString(), QStringLiteral("/api/5/envelope/"));
    const QJsonObject event = envelope[QStringLiteral("items")][0][QStringLiteral("json")].toObject();
    // The environment and the user id must be the app/channel and app/serial values that
    // configure() wrote.
    EXPECT_EQ(event[QStringLiteral("environment")].toString(), QStringLiteral("beta"));
    EXPECT_EQ(event[QStringLiteral("user")][QStringLiteral("id")].toString(), QStringLiteral("BOX-77"));
    EXPECT_EQ(event[QStringLiteral("tags")][QStringLiteral("segment")].toString(), QStringLiteral("oem"));
    EXPECT_EQ(event[QStringLiteral("exception")][QStringLiteral("values")][0][QStringLiteral("type")].toString(),
              QStringLiteral("SIGSEGV"));
    // The crashed run's log went along.
    const QByteArray attachment = QByteArray::fromBase64(
        envelope[QStringLiteral("items")][1][QStringLiteral("base64")].toString().toLatin1());
    EXPECT_TRUE(attachment.contains("Application engine loaded.")) << attachment.right(2000).toStdString();
    // The envelope arrives before the program has dealt with the answer. Waiting for the logged
    // refusal makes the count on the next line meaningful.
    ASSERT_TRUE(waitForLog(QStringLiteral("not sent (HTTP 500)")));
    EXPECT_EQ(reports().size(), 1);

    // `next` is still running here, so this start is the refused one and has to end by itself.
    auto second = start();
    ASSERT_TRUE(second->waitForFinished(90000));
    // Linux keeps the low eight bits of an exit status, so -1 reads as 255.
    EXPECT_EQ(second->exitCode(), 255);
    EXPECT_FALSE(s_receiver->waitForEnvelopes(m_seen + 2, 2000));
    EXPECT_EQ(reports().size(), 1);

    // A clean stop, then the leak check at exit: long on two busy cores.
    next->terminate();
    EXPECT_TRUE(next->waitForFinished(90000));
}

TEST_F(CrashReportStartupTest, AMalformedDsnSendsNothingAndKeepsTheReports)
{
    configure(QStringLiteral("https://0123@crash.example/5"));
    QDir().mkpath(reportFolder());
    // Written before the start, so the run finds a waiting report without a crash first. The file
    // name and the event_id line carry the same identifier.
    QFile report(reportFolder() + QStringLiteral("/crash-0123456789abcdef0123456789abcdef.txt"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("signal: 6\ntime: 1797465600.000\nevent_id: 0123456789abcdef0123456789abcdef\n"
                 "release: lumaro-cast@2.25.0+27456\nbacktrace:\n[0x1234]\nend\n");
    report.close();

    auto run = start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Application engine loaded."))) << allLogs().toStdString();
    EXPECT_EQ(allLogs().count(QStringLiteral("|ERROR|main|Crash report DSN is malformed")), 1) << allLogs().toStdString();
    // The log has to name the problem without repeating the key and host of the DSN.
    EXPECT_FALSE(allLogs().contains(QStringLiteral("0123@crash.example")));
    EXPECT_FALSE(s_receiver->waitForEnvelopes(m_seen + 1, 2000));
    EXPECT_EQ(reports().size(), 1);
    run->terminate();
    EXPECT_TRUE(run->waitForFinished(90000));
}

} // namespace
