// Per-message cost of the way in: a message emitted by the messenger on the
// signalling thread, checked there, queued to the GUI thread and dispatched on
// its subject. Baseline, measured in the same run: the same message crossing
// the same two threads as a bare queued signal. Reports the ratio.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target signaling_dispatch_bench
//   run: build/bench/bench/signaling/signaling_dispatch_bench
#include "signaling/signalinginterface.h"
#include "signaling/signalinginterfaceprivate.h"
#include "signaling/signalingvocabulary.h"

#include "testmessenger.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>

#include <memory>

namespace {

namespace Key = nuvel::signaling::Key;

constexpr int kBatch = 200;

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "signaling_dispatch_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

QJsonObject candidateMessage(int payloadBytes)
{
    return {{Key::Subject, nuvel::signaling::Subject::Negotiating},
            {Key::Type, nuvel::signaling::Value::NegotiationCandidate},
            {Key::From, "client-1"},
            {Key::To, nuvel::signaling::Value::AdminReceiver},
            {Key::CallId, "0b7e3a52-8f5e-4a43-9a53-0d0f9f0f3c2e"},
            {Key::Candidate, QString(payloadBytes, 'c')}};
}

class CountingSignaling : public nuvel::SignalingInterface
{
public:
    int count = 0;

protected:
    void negotiateReceived(const QJsonObject&) override { ++count; }
};

// The baseline's sender: lives on its own thread like the messenger.
class Relay : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void message(QJsonValue message);
};

template <typename Done>
void runUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double baselineNsPerMessage(const QJsonValue& message, int rounds)
{
    QThread thread;
    Relay relay;
    relay.moveToThread(&thread);
    thread.start();
    QObject receiver;
    int count = 0;
    QObject::connect(&relay, &Relay::message, &receiver, [&](const QJsonValue& m) { count += m.isObject(); });
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        QMetaObject::invokeMethod(&relay, [&relay, message] {
            for (int i = 0; i < kBatch; ++i)
                Q_EMIT relay.message(message);
        });
        runUntil([&] { return count == (r + 1) * kBatch; });
    }
    const double ns = double(timer.nsecsElapsed()) / (double(rounds) * kBatch);
    thread.quit();
    thread.wait();
    return ns;
}

void BM_SignalingDispatch(benchmark::State& state)
{
    app();
    const QJsonValue message(candidateMessage(int(state.range(0))));
    const double baseline = baselineNsPerMessage(message, 50);

    nuvel::SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
    {
        CountingSignaling signaling;
        runUntil([] {
            auto* thread = nuvel::SignalingInterfacePrivate::instance();
            return thread && thread->isMessengerReady();
        });
        auto* messenger = qobject_cast<TestMessenger*>(nuvel::SignalingInterfacePrivate::instance()->messenger());
        runUntil([&] { return signaling.send(QJsonObject()); });

        QElapsedTimer timer;
        qint64 elapsed = 0;
        qint64 messages = 0;
        for (auto _ : state) {
            timer.start();
            const int target = signaling.count + kBatch;
            for (int i = 0; i < kBatch; ++i)
                messenger->inject(message);
            runUntil([&] { return signaling.count == target; });
            elapsed += timer.nsecsElapsed();
            messages += kBatch;
        }
        const double ns = double(elapsed) / double(messages);
        state.counters["ns_per_message"] = ns;
        state.counters["baseline_ns_per_message"] = baseline;
        state.counters["ratio_to_baseline"] = ns / baseline;
        state.SetItemsProcessed(messages);
    }
    nuvel::SignalingInterfacePrivate::shutdown();
}

// A short ICE candidate, and a message the size of a large SDP.
BENCHMARK(BM_SignalingDispatch)->Arg(100)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

#include "dispatch_bench.moc"
