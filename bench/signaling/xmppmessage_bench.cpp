// Per-IQ cost of the way in from the cloud: a signalling IQ's stanza text
// read into a DOM, parsed into its IQ class and turned by the XMPP messenger
// into the JSON message it emits. Baseline, measured in the same run:
// QDomDocument::setContent of the same stanza alone. Reports the ratio.
// No server is needed: the IQs are handed to the messenger as its client
// would, while the client is not connected (its answers are refused, and
// that refusal is part of the measured path; log output is dropped).
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target signaling_xmppmessage_bench
//   run: build/bench/bench/signaling/signaling_xmppmessage_bench
#include "signaling/signalingvocabulary.h"
#include "signaling/xmppreceivermessenger.h"
#include "xmpp/iqnamespaces.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>

namespace {

constexpr int kBatch = 200;

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "signaling_xmppmessage_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

class Messenger : public XMPPReceiverMessenger
{
public:
    using XMPPMessenger::xmppClient;
};

QString stanza(const QString& action)
{
    return QStringLiteral("<iq xmlns='jabber:client' type='set' id='b-1' from='client@test.invalid/r' "
                          "to='receiver@test.invalid/tv'><marquel-signaling xmlns='%1' ts='1700000000000' "
                          "from='uid-1' to='admin-receiver' source='uid-1'>%2</marquel-signaling></iq>")
        .arg(xmpp::iq::FamilyNamespaces::marquelSignaling(), action);
}

template <class Iq>
Iq parsed(const QString& text)
{
    QDomDocument document;
    document.setContent(text, true);
    Iq iq;
    iq.parse(document.documentElement());
    return iq;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void BM_MuteScreenIq(benchmark::State& state)
{
    app();
    qInstallMessageHandler(quiet);
    Messenger messenger;
    int emitted = 0;
    QObject::connect(&messenger, &MessengerInterface::received, [&](const QJsonValue&) { ++emitted; });
    // The client's join records its JID for its uid, which the sender check needs.
    Q_EMIT messenger.xmppClient()->connectToMeetingIqReceived(parsed<xmpp::iq::ConnectToMeetingIq>(
        stanza("<connect-to-meeting name='n' device-type='web' device-os='linux' meeting-id='m' width='1' "
               "height='1'/>")));
    const QString text = stanza("<mute-screen value='true'/>");

    double pathNs = 0;
    double baselineNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kBatch; ++i)
            Q_EMIT messenger.xmppClient()->muteScreenIqReceived(parsed<xmpp::iq::MuteScreenIq>(text));
        pathNs += double(timer.nsecsElapsed()) / kBatch;
        timer.restart();
        for (int i = 0; i < kBatch; ++i) {
            QDomDocument document;
            benchmark::DoNotOptimize(document.setContent(text, true));
        }
        baselineNs += double(timer.nsecsElapsed()) / kBatch;
    }
    qInstallMessageHandler(nullptr);
    if (emitted < int(state.iterations()) * kBatch)
        state.SkipWithError("the messenger did not emit every message");
    state.counters["ns_per_iq"] = pathNs / double(state.iterations());
    state.counters["setContent_ns"] = baselineNs / double(state.iterations());
    state.counters["ratio"] = baselineNs > 0 ? pathNs / baselineNs : 0;
}
BENCHMARK(BM_MuteScreenIq)->Unit(benchmark::kMicrosecond);

} // namespace
