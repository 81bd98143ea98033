/*
 * Gathers Qt log lines from all threads in one process-wide list guarded by s_mutex. The first
 * capture installs the handler, which stores each line, wakes waiters and passes the message on.
 * Nested captures share it and empty the list when they start and end; the last to end restores
 * the previous handler.
 */
#include "logcapture.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex s_mutex;
std::condition_variable s_changed;
QStringList s_lines;
QtMessageHandler s_previous = nullptr;
int s_depth = 0;

// The caller holds s_mutex. A line counts once, however often it holds text.
int countLocked(const QString& text)
{
    int n = 0;
    for (const QString& line : qAsConst(s_lines))
        n += line.contains(text);
    return n;
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Indexed by QtMsgType, so the order must follow its values.
    static const char* const levels[] = {"DEBUG", "WARN", "ERROR", "FATAL", "INFO"};
    QtMessageHandler previous;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.append(QString::fromLatin1(levels[type]) + QLatin1Char('|') + message);
        previous = s_previous;
    }
    s_changed.notify_all();
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    // Held across the install, so a message arriving at once waits until s_previous is set.
    std::lock_guard<std::mutex> lock(s_mutex);
    s_lines.clear();
    // A capture inside another one shares its handler.
    if (s_depth++ == 0)
        s_previous = qInstallMessageHandler(&handler);
}

LogCapture::~LogCapture()
{
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.clear();
        if (--s_depth > 0)
            return;
        previous = s_previous;
    }
    qInstallMessageHandler(previous);
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_lines.clear();
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_lines;
}

QStringList LogCapture::messages() const
{
    QStringList out;
    // Cuts at the first bar only: "WARN|a|b" gives "a|b".
    for (const QString& line : lines())
        out.append(line.mid(line.indexOf(QLatin1Char('|')) + 1));
    return out;
}

int LogCapture::count(const QString& text) const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return countLocked(text);
}

bool LogCapture::waitForCount(const QString& text, int n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(s_mutex);
    // Waiting releases s_mutex, so handler() can append; a timeout returns one last check.
    return s_changed.wait_for(lock, timeout, [&] { return countLocked(text) >= n; });
}
