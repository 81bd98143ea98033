/*
 * Measures processor use as the difference between two readings of the process's accumulated
 * times, divided by the wall time between them. The previous reading lives in g_baseline, which
 * the constructor sets and each sample replaces. A timer drives sample, which gathers the numbers
 * and passes them to report for the arithmetic and the signals.
 */
#include "whiteboard/resourcesmonitor.h"

#include "whiteboard/whiteboardlog.h"

#include <QFile>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

// Baseline shared by every monitor; only one samples at a time.
struct Baseline
{
    int processors = 1;
    quint64 wall = 0;
    quint64 kernel = 0;
    quint64 user = 0;
};
Baseline g_baseline;

quint64 to100ns(const timeval& tv)
{
    // Seconds and microseconds become 100 ns units: 1 s and 500000 us give 10000000 + 5000000 =
    // 15000000.
    return quint64(tv.tv_sec) * 10000000ULL + quint64(tv.tv_usec) * 10ULL;
}

quint64 wallNow()
{
    timespec ts{};
    // The monotonic clock is unaffected by changes to the system time, which would otherwise
    // distort the interval between samples.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 10000000ULL + quint64(ts.tv_nsec) / 100ULL;
}

// Failed queries keep the previous values.
void readProcessTimes(quint64& kernel, quint64& user)
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        kernel = to100ns(usage.ru_stime);
        user = to100ns(usage.ru_utime);
    }
}

quint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    // The second statm field is the resident size in pages, so 25600 pages of 4096 bytes give
    // 104857600 bytes.
    return fields.at(1).toULongLong() * quint64(sysconf(_SC_PAGESIZE));
}

} // namespace

ResourcesMonitor::ResourcesMonitor(QObject* parent)
    : QObject(parent)
    , m_timer(std::make_unique<QTimer>())
{
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    g_baseline.processors = processors > 0 ? int(processors) : 1;
    g_baseline.wall = wallNow();
    readProcessTimes(g_baseline.kernel, g_baseline.user);
    // The kernel manages resident memory itself; a hard cap would kill the program.
    static bool limitLogged = false;
    if (!limitLogged) {
        limitLogged = true;
        WB_INFO << "working-set limits (204800 .. 1048576000 bytes) are not applied on this platform";
    }
}

ResourcesMonitor::~ResourcesMonitor()
{
    m_timer->stop();
}

void ResourcesMonitor::start()
{
    if (m_timer->isActive())
        return;
    m_timer->setInterval(kIntervalMs);
    m_timer->setSingleShot(false);
    // The connection outlives stop, so a restart would add a second one and sample twice per tick
    // without UniqueConnection.
    connect(m_timer.get(), &QTimer::timeout, this, &ResourcesMonitor::sample, Qt::UniqueConnection);
    m_timer->start();
}

void ResourcesMonitor::stop()
{
    if (m_timer->isActive())
        m_timer->stop();
}

void ResourcesMonitor::sample()
{
    const quint64 now = wallNow();
    // Starting from the baseline makes a failed query count as zero busy time.
    quint64 kernel = g_baseline.kernel;
    quint64 user = g_baseline.user;
    readProcessTimes(kernel, user);
    const double busy = double((kernel - g_baseline.kernel) + (user - g_baseline.user));
    const double wall = double(now - g_baseline.wall);
    g_baseline.wall = now;
    g_baseline.kernel = kernel;
    g_baseline.user = user;
    report(busy, wall, residentBytes());
}

void ResourcesMonitor::report(double busy, double wall, quint64 workingSetBytes)
{
    // Divided by the processor count so that 100 means all processors busy: 5000000 busy over
    // 10000000 wall on 4 processors gives 12.5.
    Q_EMIT cpuProcessUsage(busy / wall / g_baseline.processors * 100.0);
    // m_warned makes the signal fire only on a crossing; a size exactly at the limit already
    // counts as over it.
    if (workingSetBytes < kMemoryWarningBytes) {
        if (m_warned) {
            m_warned = false;
            Q_EMIT memoryWarning(false);
        }
    } else if (!m_warned) {
        m_warned = true;
        Q_EMIT memoryWarning(true);
    }
    Q_EMIT memoryProcessUsage(int(workingSetBytes / 1048576ULL));
}
