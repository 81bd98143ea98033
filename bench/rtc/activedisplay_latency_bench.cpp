// Presenter-to-viewer latency of Active Display: a Chromium presenter's
// canvas changes colour, and the time until a Chromium viewer's "screenAD"
// video shows it (both pages stamp the wall clock), against the same canvas
// sent straight from one Chromium page to another, measured in the same run.
// Needs its own network namespace for the local server's fixed port; run by
// hand:
//   tests/rig/netns -- tests/rig/xvfb -- build/<preset>/bench/rtc/rtc_activedisplay_latency_bench
#include "activedisplaycall.h"
#include "localserverfixture.h"
#include "rtc/qvrtc.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <vector>

namespace {

constexpr int kDeadlineMs = 60000;
constexpr int kChanges = 20;

struct Colour
{
    int r, g, b;
    QString css() const { return QStringLiteral("rgb(%1, %2, %3)").arg(r).arg(g).arg(b); }
};
const Colour kColours[] = {{200, 60, 40}, {40, 60, 200}};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The local server and its registration responder, outside a test run.
class Server : public LocalServerFixture
{
public:
    Server()
    {
        SetUpTestSuite();
        SetUp();
    }
    ~Server() override
    {
        TearDown();
        TearDownTestSuite();
    }
    nuvel::LocalServerMessenger* localServer() const { return messenger.get(); }

private:
    void TestBody() override {}
};

// Milliseconds from each colour drawn on the presenter's canvas to the
// viewer's first picture of it.
std::vector<double> latencies(ChromiumPeer& presenter, ChromiumPeer& viewer)
{
    std::vector<double> out;
    for (int i = 0; i < kChanges; ++i) {
        const Colour colour = kColours[i % 2];
        const int seen = viewer.events("seen").size();
        const int drawn = presenter.events("colour-drawn").size();
        viewer.command(QStringLiteral("watch %1 %2 %3").arg(colour.r).arg(colour.g).arg(colour.b));
        presenter.command("colour " + colour.css());
        if (!waitFor([&] { return viewer.events("seen").size() > seen && presenter.events("colour-drawn").size() > drawn; },
                     kDeadlineMs))
            break;
        out.push_back(viewer.events("seen").last().value("at").toDouble()
                      - presenter.events("colour-drawn").last().value("at").toDouble());
    }
    return out;
}

// The receiver in the middle: the presenter's call, the viewer's call, the
// forwarded track.
std::vector<double> throughReceiver(nuvel::LocalServerMessenger* server)
{
    qvrtc::QVRtc* rtc = qvrtc::QVRtc::instance();
    rtc->init();
    rtc->setActiveDisplayForward(true);
    std::vector<double> out;
    {
        ActiveDisplayCalls calls(server);
        auto& viewer = calls.open("viewer");
        if (!waitFor([&] { return calls.hasEvent(*viewer.page, "registered"); }, kDeadlineMs))
            return out;
        viewer.call->callUp();
        if (!waitFor([&] { return viewer.call->state() == qvrtc::Call::Connected; }, kDeadlineMs))
            return out;
        const QUuid presenterId = QUuid::createUuid();
        rtc->setPresenter(presenterId, nullptr);
        rtc->addViewer(viewer.callId);
        QUrlQuery query;
        query.addQueryItem("background", kColours[1].css());
        auto& presenter = calls.open("presenter", query, false, presenterId);
        presenter.call->acceptCall();
        if (waitFor([&] { return calls.hasEvent(*viewer.page, "track"); }, kDeadlineMs))
            out = latencies(*presenter.page, *viewer.page);
        rtc->clearPresenter();
    }
    rtc->deinit();
    return out;
}

// Two pages calling each other, their messages relayed by the local server.
std::vector<double> direct(nuvel::LocalServerMessenger* server)
{
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString presenterUid = "chromium-direct-presenter-" + stamp;
    const QString viewerUid = "chromium-direct-viewer-" + stamp;
    QObject relay;
    QObject::connect(server, &MessengerInterface::received, &relay, [&](const QJsonValue& value) {
        QJsonObject message = value.toObject();
        const QString from = message.value("from").toString();
        if (message.value("subject") != "negotiating" || (from != presenterUid && from != viewerUid))
            return;
        message.insert("to", from == presenterUid ? viewerUid : presenterUid);
        message.insert("from", "admin-receiver");
        server->send(message);
    });
    auto page = [](const QString& uid, bool answering) {
        QUrlQuery query;
        query.addQueryItem("url", "wss://127.0.0.1:8443");
        query.addQueryItem("uid", uid);
        query.addQueryItem("pin", RegistrationResponder::kPin);
        query.addQueryItem("channel", RegistrationResponder::kMeetingId);
        query.addQueryItem("flavour", RegistrationResponder::kFlavour);
        query.addQueryItem("background", kColours[1].css());
        if (answering)
            query.addQueryItem("answer", "1");
        return std::make_unique<ChromiumPeer>(query);
    };
    auto viewer = page(viewerUid, true);
    if (!waitFor([&] { return ActiveDisplayCalls::hasEvent(*viewer, "registered"); }, kDeadlineMs))
        return {};
    auto presenter = page(presenterUid, false);
    if (!waitFor([&] { return ActiveDisplayCalls::hasEvent(*viewer, "track"); }, kDeadlineMs))
        return {};
    return latencies(*presenter, *viewer);
}

void BM_PresenterToViewerLatency(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "rtc_activedisplay_latency_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QGuiApplication(argc, argv);
    for (auto _ : state) {
        Server server;
        const std::vector<double> forwarded = throughReceiver(server.localServer());
        const std::vector<double> baseline = direct(server.localServer());
        if (forwarded.empty() || baseline.empty()) {
            state.SkipWithError("no picture reached a viewer");
            return;
        }
        state.counters["changes"] = double(forwarded.size());
        state.counters["receiver_ms"] = median(forwarded);
        state.counters["chromium_to_chromium_ms"] = median(baseline);
        state.counters["ratio_to_direct"] = median(forwarded) / std::max(median(baseline), 1.0);
    }
}
BENCHMARK(BM_PresenterToViewerLatency)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
