// What both Chromium latency benchmarks share: a presenting page's stamped
// canvas (tests/peers/webrtc_peer.js, stamp=1) measured in interleaved
// windows, the direct Chromium-to-Chromium call that is their baseline, and
// the CPU a process tree used, read from /proc.
#pragma once

#include "chromiumpeer.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

namespace stampedcall {

constexpr int kWarmUpMs = 3000; // each sender's bandwidth estimate ramps up meanwhile
constexpr int kWindowMs = 8000; // two windows a side: >= 300 pictures at 20 fps or more
constexpr int kSettleMs = 500;  // after a canvas resumes, and for pictures in flight after it pauses

// Wall-clock ms, the clock the pages stamp with.
inline double wallClockMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs the event loop for `ms`.
inline void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A span of wall-clock ms in which one side's pictures count.
struct Window
{
    double from = 0;
    double to = 0;
};

inline bool inside(const std::vector<Window>& windows, double at)
{
    for (const Window& window : windows)
        if (at >= window.from && at < window.to)
            return true;
    return false;
}

// Frame number -> the time the presenter drew it.
inline std::map<int, double> stampedTimes(ChromiumPeer& presenter)
{
    std::map<int, double> out;
    for (const QJsonObject& event : presenter.events("stamped"))
        out.emplace(event.value("frame").toInt(), event.value("at").toDouble());
    return out;
}

// Frame number -> the time a viewer page first presented it.
inline std::map<int, double> shownTimes(ChromiumPeer& viewer)
{
    std::map<int, double> out;
    for (const QJsonObject& event : viewer.events("stamp-shown"))
        out.emplace(event.value("frame").toInt(), event.value("at").toDouble());
    return out;
}

// Shown minus drawn for every picture drawn inside the windows and shown.
inline std::vector<double> latencies(const std::map<int, double>& stamped, const std::map<int, double>& shown,
                                     const std::vector<Window>& windows)
{
    std::vector<double> out;
    for (const auto& [frame, at] : shown) {
        const auto drawn = stamped.find(frame);
        if (drawn != stamped.end() && inside(windows, drawn->second))
            out.push_back(at - drawn->second);
    }
    return out;
}

// Pictures drawn inside the windows.
inline int drawnInside(const std::map<int, double>& stamped, const std::vector<Window>& windows)
{
    int n = 0;
    for (const auto& entry : stamped)
        n += inside(windows, entry.second) ? 1 : 0;
    return n;
}

inline double seconds(const std::vector<Window>& windows)
{
    double ms = 0;
    for (const Window& window : windows)
        ms += window.to - window.from;
    return ms / 1000;
}

// The page's "stats" (asked now and waited for), or empty.
inline QJsonObject stats(ChromiumPeer& page)
{
    const int before = page.events("stats").size();
    page.command("stats");
    if (!waitFor([&] { return page.events("stats").size() > before; }, 10000))
        return {};
    return page.events("stats").last();
}

// Two pages calling each other with no server between them: their messages
// (outbox=1) are handed from one to the other, and each is told it registered.
class DirectCall
{
public:
    // presenterQuery: the sending page's options (its canvas).
    explicit DirectCall(const QString& name, QUrlQuery presenterQuery)
    {
        presenterQuery.addQueryItem("uid", name + "-presenter");
        presenterQuery.addQueryItem("outbox", "1");
        QUrlQuery viewerQuery;
        viewerQuery.addQueryItem("uid", name + "-viewer");
        viewerQuery.addQueryItem("outbox", "1");
        viewerQuery.addQueryItem("answer", "1");
        viewer = std::make_unique<ChromiumPeer>(viewerQuery);
        presenter = std::make_unique<ChromiumPeer>(presenterQuery);
        QObject::connect(&relay, &QTimer::timeout, [this] {
            forward(*presenter, *viewer, fromPresenter);
            forward(*viewer, *presenter, fromViewer);
        });
        relay.start(5);
    }

    // Connected, the viewer showing the stamped video.
    bool start(int deadlineMs)
    {
        if (!waitFor([&] { return !viewer->events("track").isEmpty(); }, deadlineMs))
            return false;
        viewer->command("read-stamps");
        return waitFor([&] { return !viewer->events("stamp-shown").isEmpty(); }, deadlineMs);
    }

    std::unique_ptr<ChromiumPeer> viewer;
    std::unique_ptr<ChromiumPeer> presenter;

private:
    static void forward(ChromiumPeer& from, ChromiumPeer& to, int& done)
    {
        const QList<QJsonObject> out = from.events("out");
        for (int i = done; i < out.size(); ++i) {
            QJsonObject message = out.at(i).value("message").toObject();
            if (message.value("subject") == "local-subscription")
                message = {{"subject", "local-subscription"}, {"localSubscription", QJsonObject {{"state", "ok"}}}};
            (message.value("subject") == "local-subscription" ? from : to)
                .command("in " + QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        }
        done = out.size();
    }

    QTimer relay;
    int fromPresenter = 0;
    int fromViewer = 0;
};

// Processes as /proc shows them: who started whom, and the CPU time (user +
// system, in clock ticks) each has used.
class ProcessTree
{
public:
    static std::map<int, int> parents()
    {
        std::map<int, int> out;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const int pid = entry.toInt(&number);
            if (number)
                out[pid] = statField(pid, 3).toInt();
        }
        return out;
    }

    // The child of this process whose command line holds `text`, or 0.
    static int childWith(const QString& text)
    {
        for (const auto& [pid, parent] : parents()) {
            if (parent == getpid() && commandLine(pid).contains(text))
                return pid;
        }
        return 0;
    }

    // Ticks of `root` and (with `below`) every process under it, by process.
    static std::map<int, long long> ticks(int root, bool below = true)
    {
        const std::map<int, int> tree = below ? parents() : std::map<int, int> {};
        std::map<int, long long> out;
        std::vector<int> pending {root};
        while (!pending.empty()) {
            const int pid = pending.back();
            pending.pop_back();
            out[pid] = statField(pid, 13).toLongLong() + statField(pid, 14).toLongLong();
            for (const auto& [child, parent] : tree)
                if (parent == pid)
                    pending.push_back(child);
        }
        return out;
    }

    // A process's kind: Chromium's --type, or its program's name.
    static QString kind(int pid)
    {
        static const QRegularExpression type(QStringLiteral("--type=(\\S+)"));
        const QString line = commandLine(pid);
        const QRegularExpressionMatch match = type.match(line);
        return match.hasMatch() ? match.captured(1) : line.section(' ', 0, 0).section('/', -1);
    }

private:
    // Its arguments joined by spaces (Chromium rewrites its own that way).
    static QString commandLine(int pid)
    {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().replace('\0', ' ')) : QString();
    }

    // Field `index` of /proc/<pid>/stat, counting the pid as 0.
    static QString statField(int pid, int index)
    {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(file.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.value(index - 2);
    }
};

// CPU use of named processes (a process alone, or its tree) over the windows
// of one side: start() and stop() around each window.
class CpuMeter
{
public:
    // A root not found (0) is left out, never read as the whole system.
    void add(const QString& name, int root, bool tree = true)
    {
        if (root > 0)
            roots.push_back({name, root, tree});
    }

    void start()
    {
        for (Root& root : roots)
            root.atStart = now(root);
        started = wallClockMs();
    }
    // A process that came during the window counts all its time; one that
    // went counts none.
    void stop()
    {
        for (Root& root : roots)
            for (const auto& [pid, ticks] : now(root)) {
                const auto before = root.atStart.find(pid);
                root.spent[pid] += ticks - (before == root.atStart.end() ? 0 : before->second);
            }
        wallMs += wallClockMs() - started;
    }

    // Per cent of one core over the windows.
    double percent(long long ticks) const
    {
        const double cpuSeconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
        return wallMs > 0 ? 100.0 * cpuSeconds / (wallMs / 1000) : 0;
    }

    struct Root
    {
        QString name;
        int pid;
        bool tree;
        std::map<int, long long> atStart;
        std::map<int, long long> spent; // pid -> ticks inside the windows
    };
    std::vector<Root> roots;

private:
    static std::map<int, long long> now(const Root& root) { return ProcessTree::ticks(root.pid, root.tree); }

    double started = 0;
    double wallMs = 0;
};

} // namespace stampedcall
