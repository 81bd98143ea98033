/*
 * Starts a local messenger for each test and drives it with Python WebSocket clients that run as
 * child processes. The certificate is made once per suite and handed to the application
 * environment before the first server starts, and the clients get the same file to check the
 * server against. Steps travel to a client as JSON on its command line; what it prints is gathered
 * line by line in a growing list, which the waiting and frame functions read by index.
 */
#include "localserverfixture.h"

#include "app/core/appenvironment.h"

namespace {
const char kPeer[] = LUMARO_SOURCE_DIR "/tests/peers/ws_client.py";
}

QTemporaryDir* LocalServerFixture::dir = nullptr;
QString LocalServerFixture::certPath;
QString LocalServerFixture::keyPath;

PythonClient::PythonClient(const QString& caFile, const QJsonArray& steps, const QString& source)
{
    QStringList arguments {kPeer, "wss://127.0.0.1:8443", caFile,
                           QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))};
    if (!source.isEmpty())
        arguments << source;
    process.start("/usr/bin/python3", arguments);
}

PythonClient::~PythonClient()
{
    // Killing also ends a client that a test has stopped with SIGSTOP, which could not react to a
    // polite request.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QList<QJsonObject> PythonClient::lines()
{
    buffer += process.readAllStandardOutput();
    int end;
    // Only complete lines are parsed; a partly received one stays in the buffer for the next call.
    // The result holds all lines so far, not just the new ones.
    while ((end = buffer.indexOf('\n')) >= 0) {
        parsed << QJsonDocument::fromJson(buffer.left(end)).object();
        buffer.remove(0, end + 1);
    }
    return parsed;
}

bool PythonClient::waitForLines(int n, int timeoutMs)
{
    return waitFor([&] { return lines().size() >= n; }, timeoutMs);
}

bool PythonClient::waitForExit(int timeoutMs)
{
    const bool done = waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    // Collects what the client printed just before it ended, which the wait itself does not read.
    lines();
    return done;
}

QJsonObject PythonClient::frame(int i)
{
    // An index past the end gives an empty object, so a missing line shows up as a failed check
    // and not as a crash.
    const QJsonObject line = lines().value(i);
    QByteArray data = line.value("data").toString().toUtf8();
    if (line.contains("hex"))
        data = QByteArray::fromHex(line.value("hex").toString().toLatin1());
    return QJsonDocument::fromJson(data).object();
}

QString PythonClient::kind(int i)
{
    return lines().value(i).value("kind").toString();
}

// Reading empties the stream, so a second call returns only newer text.
QString PythonClient::stderrText()
{
    return QString::fromUtf8(process.readAllStandardError());
}

void LocalServerFixture::SetUpTestSuite()
{
    dir = new QTemporaryDir;
    ASSERT_TRUE(dir->isValid());
    certPath = dir->filePath("cert.pem");
    keyPath = dir->filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyPath, "-out", certPath,
                              "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    nuvel::AppEnvironment::instance()->setupServerSsl(certPath, keyPath);
}

void LocalServerFixture::TearDownTestSuite()
{
    // Deleting the object also removes the directory with the certificate and key.
    delete dir;
    dir = nullptr;
}

void LocalServerFixture::SetUp()
{
    messenger = std::make_unique<nuvel::LocalServerMessenger>();
    responder = std::make_unique<RegistrationResponder>(messenger.get());
    ASSERT_TRUE(messenger->startLocalServer());
}

void LocalServerFixture::TearDown()
{
    // The responder was given a plain pointer to the messenger, so it has to go first.
    responder.reset();
    messenger.reset();
}

std::unique_ptr<PythonClient> LocalServerFixture::client(const QJsonArray& steps, const QString& source)
{
    return std::make_unique<PythonClient>(certPath, steps, source);
}

QJsonArray LocalServerFixture::step(const QString& kind, const QJsonObject& message)
{
    // The message is embedded as JSON text, not as a nested object.
    return QJsonArray {kind, QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))};
}

QJsonArray LocalServerFixture::recv()
{
    return QJsonArray {"recv"};
}

QJsonObject LocalServerFixture::registration(const QString& uid, const QString& pin, const QString& channel,
                                             const QString& flavour)
{
    return {{"subject", "local-subscription"},
            {"localSubscription",
             QJsonObject {{"uid", uid}, {"channel", channel}, {"pin", pin}, {"flavour", flavour}}}};
}
