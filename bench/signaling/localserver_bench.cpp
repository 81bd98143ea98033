// Round trip of a capability request for 1, 10 and 50 TLS WebSocket clients
// on loopback, the whole way: the local messenger on the signalling thread,
// the session signalling object on this (GUI) thread and its capability
// answer back. Each iteration every client asks once and waits for its
// answer. Baseline, measured in the same run: a bare QWebSocketServer echo
// server with the same TLS configuration. Reports the ratio. The messenger
// listens on its fixed port, so it runs in its own network namespace:
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target signaling_localserver_bench
//   run: tests/rig/netns -- build/bench/bench/signaling/signaling_localserver_bench
#include "app/core/appenvironment.h"
#include "app/core/settingsmanager.h"
#include "app/system/systemmanager.h"
#include "signaling/localservermessenger.h"
#include "signaling/meetingsignaling.h"
#include "signaling/sessionsignaling.h"
#include "signaling/signalinginterfaceprivate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The receiver side: signalling thread with the local messenger, and the
// session and meeting signalling objects that answer registrations ("ok")
// and capability requests. Made once, ended before the application.
struct Receiver
{
    nuvel::SessionSignaling session;
    nuvel::MeetingSignaling meeting;
    bool serving = false;
};
Receiver* g_receiver = nullptr;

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

    // The local server lets only a few connections of one address wait for
    // admission: connect and register a batch at a time.
    bool openRegistered(const QUrl& url, const std::vector<QString>& registrations, size_t batch)
    {
        for (size_t first = 0; first < registrations.size(); first += batch) {
            Clients group;
            const size_t end = std::min(registrations.size(), first + batch);
            if (!group.open(int(end - first), url)
                || !group.roundTrip({registrations.begin() + long(first), registrations.begin() + long(end)}))
                return false;
            for (auto& socket : group.sockets) {
                QObject::disconnect(socket.get(), &QWebSocket::textMessageReceived, nullptr, nullptr);
                QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString&) { ++answers; });
                sockets.push_back(std::move(socket));
            }
        }
        return true;
    }
};

QString json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void BM_CapabilityRoundTrip(benchmark::State& state)
{
    if (!g_receiver || !g_receiver->serving) {
        state.SkipWithError("the local server is not running (port 8443 taken? run in a network namespace)");
        return;
    }
    const int count = int(state.range(0));
    static int generation = 0;
    ++generation;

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

    std::vector<QString> registrations;
    std::vector<QString> requests;
    for (int i = 0; i < count; ++i) {
        const QString uid = QStringLiteral("bench-%1-%2").arg(generation).arg(i);
        registrations.push_back(json({{"subject", "local-subscription"},
                                      {"localSubscription", QJsonObject {{"uid", uid}}}}));
        requests.push_back(json({{"subject", "get-capabilities"}, {"id", uid}, {"from", uid}, {"to", "admin-receiver"}}));
    }
    Clients local;
    Clients baseline;
    if (!baseline.open(count, QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(echo.serverPort())))) {
        state.SkipWithError("clients could not connect");
        return;
    }
    if (!local.openRegistered(QUrl("wss://127.0.0.1:8443"), registrations, 8)) {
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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settings;
    qputenv("LUMARO_SETTINGS_DIR", settings.path().toLocal8Bit());
    // Made on this thread before the messenger, which listens to it.
    nuvel::SystemManager::instance();
    if (setUpTls()) {
        nuvel::SignalingInterfacePrivate::setMessengerFactory(
            [] { return std::make_unique<nuvel::LocalServerMessenger>(); });
        g_receiver = new Receiver;
        Receiver* receiver = g_receiver;
        QObject::connect(&receiver->session, &nuvel::SessionSignaling::localUserConnected, &receiver->session,
                         [receiver](const QString&, const QString&, const QString&, const QJsonObject& registration) {
                             receiver->session.sendLocalSubscription(registration, QStringLiteral("ok"));
                         });
        QObject::connect(&receiver->session, &nuvel::SessionSignaling::getCapabilitiesRequest, &receiver->session,
                         [receiver](const QJsonObject& request) { receiver->session.sendCapabilities(request); });
        QObject::connect(&receiver->meeting, &nuvel::MeetingSignaling::meetingCreated, &receiver->meeting,
                         [receiver] { receiver->serving = true; });
        spin([] {
            auto* thread = nuvel::SignalingInterfacePrivate::instance();
            return thread && thread->isMessengerReady();
        });
        // The signalling objects finish attaching from the event loop.
        QCoreApplication::processEvents();
        receiver->meeting.initSignaling(true, false);
        spin([receiver] { return receiver->serving; });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_receiver;
    g_receiver = nullptr;
    nuvel::SignalingInterfacePrivate::shutdown();
    return 0;
}
