// The local messenger against peers other than Python: headless Chromium using
// the browser's WebSocket API, and openssl's client for the TLS versions.
#include "localserverfixture.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

namespace {

const char kPage[] = LUMARO_SOURCE_DIR "/tests/peers/local_client_page.html";

// One headless Chromium running the local client page; its console lines are collected.
class ChromiumClient
{
public:
    ChromiumClient(const QString& uid, const QString& pin, const QString& kind)
    {
        QUrl url = QUrl::fromLocalFile(kPage);
        QUrlQuery query;
        query.addQueryItem("url", "wss://127.0.0.1:8443");
        query.addQueryItem("uid", uid);
        query.addQueryItem("pin", pin);
        query.addQueryItem("channel", RegistrationResponder::kMeetingId);
        query.addQueryItem("flavour", RegistrationResponder::kFlavour);
        query.addQueryItem("kind", kind);
        url.setQuery(query);
        // The page talks only to 127.0.0.1 inside the test's own namespace, so
        // the test certificate may be taken without verification.
        process.start("/usr/bin/chromium",
                      {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                       "--disable-background-networking", "--disable-component-update", "--disable-sync",
                       "--ignore-certificate-errors", "--enable-logging=stderr", "--v=0",
                       "--user-data-dir=" + profile.path(), url.toString(QUrl::FullyEncoded)});
    }
    ~ChromiumClient()
    {
        // Chromium has to be gone before the members are destroyed, because the temporary profile
        // directory it writes to is removed with them.
        process.kill();
        process.waitForFinished(10000);
    }

    // The page's console lines ("FRAME ...", "DONE", "CLOSE ...") so far.
    QStringList console()
    {
        // Each read returns only the new bytes, so they are appended and the whole text is parsed
        // again; a line cut in two by one read matches once its rest has arrived.
        text += QString::fromUtf8(process.readAllStandardError());
        QStringList lines;
        // Takes the text between the first quote after CONSOLE and the last '", source:', so
        // 'CONSOLE(12)] "DONE", source: ...' yields DONE.
        const QRegularExpression pattern(QStringLiteral("CONSOLE[^\"]*\"(.*)\", source:"));
        for (const QString& line : text.split('\n')) {
            const QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch())
                lines << match.captured(1);
        }
        return lines;
    }

    // Holds only what console() has read so far; it does not read from the process itself.
    QString raw() const { return text; }

private:
    QTemporaryDir profile;
    QProcess process;
    QString text;
};

struct BrowserCase
{
    const char* name;
    const char* pin;
    const char* kind;
    const char* state;
};

const BrowserCase kBrowserCases[] = {
    {"ok_text", "4321", "text", "ok"},
    {"ok_binary", "4321", "binary", "ok"},
    {"wrong_pin_binary", "9999", "binary", "wrong_credentials"},
};

class BrowserRegistration : public LocalServerFixture, public ::testing::WithParamInterface<BrowserCase>
{
};

// Runs a program and returns its exit code with its output (stdout, then stderr).
int run(const QString& program, const QStringList& args, QString* output, QProcess* keepAlive = nullptr)
{
    QProcess process;
    process.start(program, args);
    // End of input makes s_client quit after the handshake instead of waiting for something to
    // send until the time limit.
    process.closeWriteChannel();
    // On a timeout the result is -1 and *output keeps whatever it held before the call.
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    Q_UNUSED(keepAlive);
    *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return process.exitCode();
}

} // namespace

TEST_P(BrowserRegistration, PageRegistersAndGetsItsAnswerInItsFrameKind)
{
    const BrowserCase c = GetParam();
    const QString uid = QStringLiteral("browser-") + c.name;
    ChromiumClient browser(uid, c.pin, c.kind);
    // The match is on a whole console line, and it also guarantees that first() below has an entry
    // to return.
    ASSERT_TRUE(waitFor([&] { return browser.console().contains("DONE"); }, 90000)) << browser.raw().toStdString();

    const QString frame = browser.console().first();
    ASSERT_TRUE(frame.startsWith(QStringLiteral("FRAME ") + c.kind + " ")) << frame.toStdString();
    // For "text" this drops 6 + 4 + 1 = 11 characters, the length of "FRAME text ". The quotes
    // arrive escaped from the console log and must be restored before the JSON can be parsed.
    const QString json = frame.mid(QString("FRAME ").size() + int(strlen(c.kind)) + 1).replace("\\\"", "\"");
    const QJsonObject answer = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(answer.value("to").toString(), uid) << json.toStdString();
    EXPECT_EQ(answer.value("localSubscription").toObject().value("state").toString(), QString(c.state));

    const bool admitted = QString(c.state) == "ok";
    // The result is ignored because the size check below decides. A refused client gets a full
    // second in which a wrongly forwarded message could still turn up.
    waitFor([&] { return !responder->others.isEmpty(); }, admitted ? 30000 : 1000);
    ASSERT_EQ(responder->others.size(), admitted ? 1 : 0);
    if (admitted)
        EXPECT_EQ(responder->others.first().value("from").toString(), uid);
}

// The row name becomes the test name's suffix, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(LocalServer, BrowserRegistration, ::testing::ValuesIn(kBrowserCases),
                         [](const auto& info) { return std::string(info.param.name); });

using LocalServerTls = LocalServerFixture;

// TLS 1.1 is refused by the receiver with an alert, while the same client
// reaches an openssl server that offers TLS 1.1; TLS 1.2 reaches the receiver.
TEST_F(LocalServerTls, OnlyTls12AndLaterAreAccepted)
{
    // Security level 0 lets the client itself offer TLS 1.1, which newer OpenSSL releases rule out
    // at higher levels; otherwise the refusal could be the client's own.
    const QStringList tls11 {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"};
    QString output;
    const int refused = run("openssl", QStringList {"s_client", "-connect", "127.0.0.1:8443"} + tls11, &output);
    EXPECT_NE(refused, 0) << output.toStdString();
    EXPECT_FALSE(output.contains("New, TLSv1.1")) << output.toStdString();
    // The alert shows that the peer turned the version down; a failed connection would also give a
    // non-zero exit code.
    EXPECT_TRUE(output.contains("alert protocol version")) << output.toStdString();

    QProcess control;
    control.start("openssl", QStringList {"s_server", "-accept", "127.0.0.1:18444", "-cert", certPath, "-key", keyPath,
                                          "-naccept", "1", "-quiet"}
                      + tls11);
    ASSERT_TRUE(control.waitForStarted());
    int accepted = -1;
    // A started process may not be listening yet, so the connection is retried, with 100 ms before
    // each attempt. The loop stops at the first success, which also uses up the one connection
    // allowed by -naccept 1.
    for (int attempt = 0; attempt < 50 && accepted != 0; ++attempt) {
        QThread::msleep(100);
        accepted = run("openssl", QStringList {"s_client", "-connect", "127.0.0.1:18444"} + tls11, &output);
    }
    EXPECT_EQ(accepted, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("TLSv1.1")) << output.toStdString();
    control.kill();
    control.waitForFinished();

    EXPECT_EQ(run("openssl", {"s_client", "-connect", "127.0.0.1:8443", "-tls1_2"}, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("TLSv1.2")) << output.toStdString();
}

// A client that sends its ClientHello and then stops is closed by the receiver
// once the handshake deadline has passed.
TEST_F(LocalServerTls, ClientStoppingMidHandshakeIsClosed)
{
    // The memory buffers let the TLS library produce a ClientHello without a socket:
    // do_handshake() stops for want of input, and the bytes it left are sent by hand. The recv
    // loop discards any reply until end of stream. Its 45 s timeout is shorter than the 60 s in
    // run(), so the script can report "still open" itself.
    const QString script = QStringLiteral(R"(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
tls = context.wrap_bio(incoming, outgoing)
try:
    tls.do_handshake()
except ssl.SSLWantReadError:
    pass
s = socket.create_connection(("127.0.0.1", 8443))
s.sendall(outgoing.read())
s.settimeout(45)
try:
    while s.recv(65536):
        pass
except socket.timeout:
    print("still open")
    sys.exit(1)
print("closed")
)");
    QString output;
    EXPECT_EQ(run("/usr/bin/python3", {"-c", script}, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("closed")) << output.toStdString();
}
