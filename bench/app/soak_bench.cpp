// A soak of the whole program: four senders of different kinds (a WebRTC
// page, AirPlay, Google Cast and Miracast) in the grid of four, the maximized
// place (the one heard, the grid's presenter) moved on every minute, and 30
// local clients joining and leaving all the time (six at a time hold the
// meeting's other places; the rest are refused and come back). Once a minute
// it prints the program's RSS, open file descriptors and threads from /proc;
// at the end, the growth from the baseline minute (the 10th, or half the run
// when shorter) to the last. Goal: no growth after the first 10 minutes,
// within RSS +5 %, file descriptors (less one socket per connected client)
// and threads +2. One hour by default; `--minutes N` or LUMARO_SOAK_MINUTES=N
// for shorter. Each minute's screen goes to soak-shots/ in the working folder.
// Run by hand, as root, from a fresh checkout:
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target app_soak_bench
//   run: QTWEBENGINE_DISABLE_SANDBOX=1 QSG_RENDER_LOOP=basic tests/rig/avahi --eth-addr 10.213.0.5/24 -- tests/rig/xvfb --screen 1920x1080x24 --wm openbox -- tests/rig/pulse -- build/bench/bench/app/app_soak_bench
#include "airplaypeer.h"
#include "avahipeer.h"
#include "desktoppage.h"
#include "localclient.h"
#include "networktools.h"
#include "programfixture.h"
#include "programscreen.h"
#include "tests/libs/miracast/loopbacktest.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int g_minutes = 60;

// The rig side's second address, which AirPlay takes.
constexpr char kAirplayAddress[] = "10.213.0.5";
// The Cast library's channel port; the avahi rig's namespace keeps it free.
constexpr int kCastPort = 8009;
// The RTP port of the first Miracast session.
constexpr int kMiracastRtpPort = 51568;
constexpr int kClients = 30;
// The meeting's places: the senders and six clients at a time; the others'
// joins are refused and they come back later. The home panel's list of many
// more places outgrows the screen and hides the grid's entry.
constexpr int kRoomPlaces = 10;
// From start to a created meeting on a busy machine.
constexpr int kMeetingReadyMs = 180000;
constexpr int kShownMs = 90000;
// The goal's tolerances after the baseline minute.
constexpr double kRssTolerance = 0.05;
constexpr int kCountTolerance = 2;
const QColor kPageCanvas(0x28, 0xaa, 0x5a);

struct Sample
{
    long rssKb = 0;
    int fds = 0;
    int threads = 0;
    int clients = 0; // local clients connected when sampled
};

Sample sampleOf(qint64 pid, int clients)
{
    Sample s;
    s.clients = clients;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
            else if (line.startsWith("Threads:"))
                s.threads = line.mid(8).trimmed().toInt();
        }
    s.fds = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    return s;
}

bool ffmpeg(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("ffmpeg"), QStringList {"-nostdin", "-v", "error", "-y"} + arguments) == 0;
}

// A short segment looped with a stream copy to `seconds`: the senders read
// their whole file and do not loop it themselves.
bool looped(const QString& segment, int segmentSeconds, int seconds, const QString& format, const QString& out)
{
    return ffmpeg({"-stream_loop", QString::number(seconds / segmentSeconds + 1), "-i", segment, "-c", "copy", "-f",
                   format, out});
}

// One of the local clients: joins with a uid of its own for each visit, stays
// a while, leaves, and comes back a few seconds later.
struct LocalClient
{
    std::unique_ptr<QProcess> process;
    qint64 nextStartMs = 0;
    int visits = 0;
    bool connected = false;
    QByteArray heard;
};

QJsonArray visitSteps(const QString& meetingId, const QString& uid, int staySeconds)
{
    QJsonArray steps = joinSteps(meetingId, uid);
    steps.append(QJsonArray {"sleep", staySeconds});
    return steps;
}

class Soak : public ProgramTest
{
public:
    Soak() { SetUp(); }
    ~Soak() override { TearDown(); }
    void TestBody() override {}
    using ProgramTest::SetUpTestSuite;
    using ProgramTest::TearDownTestSuite;

    void run(benchmark::State& state);

private:
    // The visible item's rectangle on the screen through the program's test hook; null when none.
    QRect item(const QString& name)
    {
        QLocalSocket hook;
        hook.connectToServer(m_hook);
        if (!hook.waitForConnected(5000)) {
            m_hookAnswer = hook.errorString().toUtf8();
            return {};
        }
        hook.write(name.toUtf8() + '\n');
        if (!hook.waitForReadyRead(10000)) {
            m_hookAnswer = hook.errorString().toUtf8();
            return {};
        }
        m_hookAnswer = hook.readLine().trimmed();
        const QList<QByteArray> parts = m_hookAnswer.split(' ');
        if (parts.size() != 4)
            return {};
        return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    }
    QRect waitForItem(const QString& name, int timeoutMs = kShownMs)
    {
        QRect found;
        waitFor([&] { return !(found = item(name)).isNull(); }, timeoutMs);
        return found;
    }
    static void clickAt(const QPoint& point)
    {
        testing_tools::runTool("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y())});
        QThread::msleep(400);
        testing_tools::runTool("xdotool", {"click", "1"});
        QThread::msleep(300);
        // A resting place off the grid's buttons.
        testing_tools::runTool("xdotool", {"mousemove", "5", "1075"});
    }
    bool click(const QString& name, int timeoutMs = kShownMs)
    {
        const QRect found = waitForItem(name, timeoutMs);
        if (found.isNull()) {
            std::printf("soak: no %s on the screen (the hook: %s)\n", qPrintable(name), m_hookAnswer.constData());
            return false;
        }
        clickAt(found.center());
        QThread::msleep(1500);
        return true;
    }
    int logged(const QString& text) const { return allLogs().count(text); }

    // The grid's next invite: an empty place's list, else the bar's box and
    // the session's panel, as a person goes.
    bool inviteNext()
    {
        if (item("splitViewAddAttendeeButton*").isNull() && !click("splitViewInviteBoxButton"))
            return false;
        if (!click("splitViewAddAttendeeButton*"))
            return false;
        if (!item("AttendeeInviteToPresent").isNull())
            return click("AttendeeInviteToPresent");
        return true;
    }

    // Maximizes the grid's place `slot`, restoring the maximized one first.
    bool maximize(int slot)
    {
        const QString maximized = QStringLiteral("States.state: SplitViewMaximized");
        if (!item("pnlSplitViewMaximized").isNull()) {
            const int four = logged("States.state: SplitViewForFour");
            click("SplitViewPresenterMinMax");
            waitFor([&] { return logged("States.state: SplitViewForFour") > four; }, 30000);
        }
        // Each place has its button at the same spot from its top right corner;
        // the first one shown tells where.
        const QRect button = item("SplitViewPresenterMinMax");
        if (button.isNull())
            return false;
        QPoint offset;
        for (int i = 0; i < 4; ++i) {
            const QRect place = item(QStringLiteral("pnlSplitViewSlot%1").arg(i));
            if (place.contains(button.center()))
                offset = button.center() - place.topRight();
        }
        const QRect target = item(QStringLiteral("pnlSplitViewSlot%1").arg(slot));
        if (offset.isNull() || target.isNull())
            return false;
        const int before = logged(maximized);
        clickAt(target.topRight() + offset);
        return waitFor([&] { return logged(maximized) > before; }, 30000);
    }

    void startClient(LocalClient& client, int index, qint64 nowMs)
    {
        client.process = std::make_unique<QProcess>();
        client.connected = false;
        client.heard.clear();
        const int stay = 20 + QRandomGenerator::global()->bounded(40);
        startLocalClient(*client.process,
                         visitSteps(m_meetingId, QStringLiteral("soak-%1-%2").arg(index).arg(++client.visits), stay),
                         certificatePath());
        client.nextStartMs = nowMs;
    }

    QString m_hook;
    QByteArray m_hookAnswer;
    QString m_meetingId;
};

void Soak::run(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("LUMARO_PEER")) {
        state.SkipWithError("runs inside the avahi rig");
        return;
    }
    const int totalSeconds = g_minutes * 60 + 600;
    QTemporaryDir media;
    const QString dir = media.path();
    bool made = ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=10", "-c:v", "libvpx",
                        "-deadline", "realtime", "-cpu-used", "16", "-g", "15", "-b:v", "300k", "-f", "ivf",
                        dir + "/cast10.ivf"})
        && looped(dir + "/cast10.ivf", 10, totalSeconds, "ivf", dir + "/cast.ivf")
        && ffmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=%1").arg(totalSeconds),
                   "-af", "pan=stereo|c0=c0|c1=c0", "-c:a", "libopus", "-b:a", "64k", "-f", "ogg", dir + "/cast.ogg"})
        && ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=30", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-t", "10", "-map", "0:v", "-map", "1:a", "-c:v", "libx264",
                   "-preset", "ultrafast", "-b:v", "400k", "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   "-ac", "2", "-ar", "48000", "-f", "mpegts", dir + "/miracast10.ts"})
        && looped(dir + "/miracast10.ts", 10, totalSeconds, "mpegts", dir + "/miracast.ts");
    auto airplayMedia = castingtest::MakeSenderMedia();
    if (!made || !airplayMedia) {
        state.SkipWithError("ffmpeg could not make the senders' media");
        return;
    }

    // The program: a local meeting of kRoomPlaces in moderator mode, AirPlay,
    // Google Cast and Miracast on, and its test hook.
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url(), {{"meeting/maxusers", QString::number(kRoomPlaces)}});
    writeUserSettings("hostname=Lumaro Room\nmoderatorMode=true\nmiracast-enabled-receiver=true\n");
    qputenv("PELORUS_STATE_DIR", m_data->filePath(QStringLiteral("pelorus")).toUtf8());
    const int listenPort = lumaro_test::FreePort();
    const QString tolvane = m_data->filePath(QStringLiteral("tolvane"));
    QDir().mkpath(tolvane);
    testing_tools::writeFile(tolvane + QStringLiteral("/tolvane.ini"),
                             QStringLiteral("[tolvane]\nmiracast/listenport=%1\n").arg(listenPort).toUtf8());
    qputenv("TOLVANE_STATE_DIR", tolvane.toUtf8());
    m_hook = m_data->filePath(QStringLiteral("hook"));
    m_extraEnv.insert(QStringLiteral("LUMARO_TEST_HOOK"), m_hook);

    auto program = start(LUMARO_TEST_KEYS_PROGRAM);
    const qint64 pid = program->processId();
    QDir().mkpath(QStringLiteral("soak-shots"));
    const auto fail = [&](const char* what) {
        grabScreen(QStringLiteral("soak-shots/failed.png"));
        for (const char* name : {"pnlHome", "pnlLeftBar", "pnlAttendeesList", "rowConnectedAttendee1/*"})
            std::printf("soak: hook %s: %s\n", name, item(name).isNull() ? m_hookAnswer.constData() : "shown");
        std::printf("soak: %s\n%s\n", what, qPrintable(allLogs().right(6000)));
        state.SkipWithError(what);
    };
    if (!waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)
        || !waitForLog(QStringLiteral("Google Cast service started"), 1, kShownMs)
        || !waitForLog(QStringLiteral("Miracast service started"), 1, kShownMs))
        return fail("the program did not reach its home panel with its casting services");
    m_meetingId = advertisedMeetingId(QLatin1String(kAirplayAddress));
    avahi_peer::Service airplay;
    waitFor([&] {
        for (const avahi_peer::Service& found : avahi_peer::browse(QStringLiteral("_airplay._tcp")))
            if (found.address == QLatin1String(kAirplayAddress))
                airplay = found;
        return airplay.port > 0;
    }, kShownMs);
    if (m_meetingId.isEmpty() || airplay.port <= 0)
        return fail("no meeting or AirPlay service advertised");

    // The four senders, one after the other, so the lists hold them in that order.
    QString callId;
    auto page = joinDesktopPage(m_meetingId, QStringLiteral("soak-page"), 1280, 720, kPageCanvas, &callId);
    castingtest::Sender phone(airplayMedia->path(), airplay.port, QStringLiteral("Phone"),
                              QStringLiteral("aa:bb:cc:dd:ee:51"), QStringLiteral("127.0.0.2"));
    if (!phone.says(QStringLiteral("streaming=1"), 60000))
        return fail("the AirPlay sender does not stream");
    QProcess cast;
    cast.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cast.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/cast_sender.py", "--port",
                                    QString::number(kCastPort), "--video", dir + "/cast.ivf", "--audio",
                                    dir + "/cast.ogg", "--hold", "60"});
    QProcess miracast;
    miracast.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    miracast.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_source.py",
                                        "--listen-port", QString::number(listenPort), "--end", "hold", "--hold",
                                        QString::number(totalSeconds)});
    QProcess rtp;
    rtp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    waitFor([] { return false; }, 3000);
    rtp.start("/usr/bin/python3", {QString(LUMARO_SOURCE_DIR) + "/tests/peers/miracast_rtp_sender.py",
                                   dir + "/miracast.ts", "--port", QString::number(kMiracastRtpPort), "--duration",
                                   QString::number(totalSeconds / 10 * 10 + 10)});
    if (waitForItem("rowConnectedAttendee4/*", kShownMs).isNull())
        std::printf("soak: fewer than four rows in the home panel's list\n");

    // Into the grid from the home panel, the four invited one by one; the
    // page shares its screen once invited.
    if (!click("btnSplitViewSlot") || !waitForLog(QStringLiteral("States.state: SplitViewInvite"), 1, kShownMs))
        return fail("no grid");
    for (int i = 0; i < 4; ++i)
        if (!inviteNext())
            std::printf("soak: invite %d not taken\n", i + 1);
    if (waitFor([&] { return pageHasMessage(*page, "presentation"); }, kShownMs))
        page->command("add-screen");
    else
        std::printf("soak: the page was not invited\n");
    if (!waitForLog(QStringLiteral("States.state: SplitViewForFour"), 1, kShownMs))
        std::printf("soak: the grid never showed four places\n");
    QThread::msleep(5000);
    grabScreen(QStringLiteral("soak-shots/grid.png"));

    std::vector<LocalClient> clients(kClients);
    std::vector<Sample> samples;
    int joins = 0;
    int maximized = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 nextStagger = 0;
    std::printf("%6s %10s %6s %8s %8s %10s %10s\n", "minute", "rss_kb", "fds", "threads", "clients", "joins", "maximized");
    const auto connectedClients = [&] {
        int n = 0;
        for (const LocalClient& c : clients)
            n += c.connected ? 1 : 0;
        return n;
    };
    const auto report = [&](int minute) {
        samples.push_back(sampleOf(pid, connectedClients()));
        const Sample& s = samples.back();
        std::printf("%6d %10ld %6d %8d %8d %10d %10d\n", minute, s.rssKb, s.fds, s.threads, s.clients, joins, maximized);
        std::fflush(stdout);
        grabScreen(QStringLiteral("soak-shots/minute-%1.png").arg(minute, 2, 10, QLatin1Char('0')));
    };
    report(0);
    for (auto _ : state) {
        for (int minute = 1; minute <= g_minutes;) {
            const qint64 now = clock.elapsed();
            // One client starts at a time, half a second apart: the local
            // socket bounds handshakes per address.
            for (int i = 0; i < kClients; ++i) {
                LocalClient& c = clients[size_t(i)];
                if (c.process) {
                    c.heard += c.process->readAllStandardOutput();
                    c.process->readAllStandardError();
                    if (!c.connected && c.heard.contains("connected_to_marquel")) {
                        c.connected = true;
                        ++joins;
                    }
                    if (c.process->state() == QProcess::NotRunning) {
                        c.process.reset();
                        c.connected = false;
                        c.nextStartMs = now + 2000 + QRandomGenerator::global()->bounded(6000);
                    }
                } else if (now >= c.nextStartMs && now >= nextStagger) {
                    startClient(c, i, now);
                    nextStagger = now + 500;
                }
            }
            program->readAllStandardOutput();
            program->readAllStandardError();
            cast.readAllStandardOutput();
            miracast.readAllStandardOutput();
            rtp.readAllStandardOutput();
            phone.output.clear();
            phone.process.readAllStandardOutput();
            if (program->state() != QProcess::Running) {
                std::printf("soak: the program ended at minute %d\n", minute);
                break;
            }
            if (now >= qint64(minute) * 60000) {
                // The presenter of the grid moves on to the next place.
                if (maximize(minute % 4))
                    ++maximized;
                report(minute);
                ++minute;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(100);
        }
    }

    // Growth from the baseline minute to the last.
    if (samples.size() >= 2) {
        const size_t last = samples.size() - 1;
        const size_t base = last > 10 ? 10 : last / 2;
        const Sample& b = samples[base];
        const Sample& e = samples.back();
        const double rssRatio = b.rssKb > 0 ? double(e.rssKb) / double(b.rssKb) : 0;
        const int fdGrowth = (e.fds - e.clients) - (b.fds - b.clients);
        const int threadGrowth = e.threads - b.threads;
        const bool met = rssRatio <= 1 + kRssTolerance && fdGrowth <= kCountTolerance
            && threadGrowth <= kCountTolerance;
        std::printf("growth from minute %zu to %zu: rss %+ld kB (%+.1f %%), fds less client sockets %+d, threads %+d;"
                    " goal (rss <= +%.0f %%, fds and threads <= +%d): %s\n",
                    base, last, e.rssKb - b.rssKb, (rssRatio - 1) * 100, fdGrowth, threadGrowth,
                    kRssTolerance * 100, kCountTolerance, met ? "met" : "missed");
        state.counters["ratio_to_minute" + std::to_string(base)] = rssRatio;
        state.counters["rss_end_mb"] = double(e.rssKb) / 1024;
        state.counters["fd_growth"] = fdGrowth;
        state.counters["thread_growth"] = threadGrowth;
        state.counters["goal_met"] = met ? 1 : 0;
    }
    state.counters["joins"] = joins;
    state.counters["presenter_changes"] = maximized;

    for (LocalClient& c : clients)
        if (c.process) {
            c.process->kill();
            c.process->waitForFinished(5000);
        }
    page.reset();
    phone.leave();
    for (QProcess* p : {&rtp, &miracast, &cast}) {
        p->kill();
        p->waitForFinished(5000);
    }
    program->terminate();
    if (!program->waitForFinished(60000))
        program->kill();
}

void BM_Soak(benchmark::State& state)
{
    Soak::SetUpTestSuite();
    {
        Soak soak;
        soak.run(state);
    }
    Soak::TearDownTestSuite();
}
BENCHMARK(BM_Soak)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const char* minutes = std::getenv("LUMARO_SOAK_MINUTES"))
        g_minutes = std::atoi(minutes);
    // --minutes N is ours; the rest goes to the benchmark library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            g_minutes = std::atoi(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    g_minutes = std::max(1, g_minutes);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
