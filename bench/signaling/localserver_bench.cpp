// Round trip of a capability request through the local messenger for 1, 10
// and 50 TLS WebSocket clients on loopback: each iteration every client asks
// once and waits for its answer. Baseline, measured in the same run: a bare
// QWebSocketServer echo server with the same TLS configuration. Reports the
// ratio. The messenger listens on its fixed port: run it in its own network
// namespace, e.g. tests/rig/netns -- build/asan/bench/signaling/signaling_localserver_bench
#include "app/appenvironment.h"
#include "signaling/localservermessenger.h"

#include "registrationresponder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <vector>

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "signaling_localserver_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// The server certificate, made once by openssl and installed as the environment's TLS configuration.
bool setUpTls()
{
    static QTemporaryDir dir;
    static const bool ok = [] {
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("key.pem"),
                                  "-out", dir.filePath("cert.pem"), "-days", "1", "-subj", "/CN=127.0.0.1"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return false;
        nuvel::AppEnvironment::instance()->setupServerSsl(dir.filePath("cert.pem"), dir.filePath("key.pem"));
        return true;
    }();
    return ok;
}

template <typename Condition>
bool spin(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct Clients
{
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    int answers = 0;

    bool open(int count, const QUrl& url)
    {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QWebSocket>();
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->setSslConfiguration(ssl);
            QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString&) { ++answers; });
            socket->open(url);
            sockets.push_back(std::move(socket));
        }
        return spin([&] {
            for (const auto& s : sockets)
                if (s->state() != QAbstractSocket::ConnectedState)
                    return false;
            return true;
        });
    }

    // Every client sends its own message once; waits for one answer each.
    bool roundTrip(const std::vector<QString>& messages)
    {
        answers = 0;
        for (size_t i = 0; i < sockets.size(); ++i)
            sockets[i]->sendTextMessage(messages[i]);
        return spin([&] { return answers >= int(sockets.size()); });
    }
};

QString json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void BM_CapabilityRoundTrip(benchmark::State& state)
{
    app();
    if (!setUpTls()) {
        state.SkipWithError("openssl could not make the certificate");
        return;
    }
    const int count = int(state.range(0));

    nuvel::LocalServerMessenger messenger;
    RegistrationResponder responder(&messenger);
    if (!messenger.startLocalServer()) {
        state.SkipWithError("port 8443 is taken: run in a network namespace of its own");
        return;
    }
    QWebSocketServer echo(QStringLiteral("echo"), QWebSocketServer::SecureMode);
    echo.setSslConfiguration(nuvel::AppEnvironment::instance()->serverSslConfiguration());
    echo.listen(QHostAddress::LocalHost, 0);
    std::vector<std::unique_ptr<QWebSocket>> echoed;
    QObject::connect(&echo, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket* socket = echo.nextPendingConnection()) {
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [socket](const QString& text) { socket->sendTextMessage(text); });
            echoed.emplace_back(socket);
        }
    });

    Clients local;
    Clients baseline;
    if (!local.open(count, QUrl("wss://127.0.0.1:8443"))
        || !baseline.open(count, QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(echo.serverPort())))) {
        state.SkipWithError("clients could not connect");
        return;
    }
    std::vector<QString> registrations;
    std::vector<QString> requests;
    for (int i = 0; i < count; ++i) {
        const QString uid = QStringLiteral("bench-%1").arg(i);
        registrations.push_back(json({{"subject", "local-subscription"},
                                      {"localSubscription", QJsonObject {{"uid", uid},
                                                                         {"channel", RegistrationResponder::kMeetingId},
                                                                         {"pin", RegistrationResponder::kPin},
                                                                         {"flavour", RegistrationResponder::kFlavour}}}}));
        requests.push_back(json({{"subject", "get-capabilities"}, {"id", uid}, {"from", uid}, {"to", "admin-receiver"}}));
    }
    if (!local.roundTrip(registrations)) {
        state.SkipWithError("registration failed");
        return;
    }

    QElapsedTimer timer;
    qint64 localNs = 0;
    qint64 baselineNs = 0;
    for (auto _ : state) {
        timer.start();
        const bool ok = local.roundTrip(requests);
        localNs += timer.nsecsElapsed();
        timer.start();
        const bool okBaseline = baseline.roundTrip(requests);
        baselineNs += timer.nsecsElapsed();
        if (!ok || !okBaseline) {
            state.SkipWithError("a round trip timed out");
            return;
        }
    }
    state.counters["ratio_to_echo"] = baselineNs > 0 ? double(localNs) / double(baselineNs) : 0.0;
    state.counters["us_per_round"] = double(localNs) / 1000.0 / double(state.iterations());
    state.counters["echo_us_per_round"] = double(baselineNs) / 1000.0 / double(state.iterations());
}

} // namespace

BENCHMARK(BM_CapabilityRoundTrip)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
