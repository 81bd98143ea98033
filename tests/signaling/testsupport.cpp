/*
 * Collects log lines from all threads while a LogCapture exists and passes them on to the handler
 * installed before it. The lines and that handler are shared globals behind one mutex, so only one
 * capture may exist at a time.
 */
#include "testsupport.h"

#include <QMutexLocker>

namespace {
QMutex s_mutex;
QStringList s_lines;
QtMessageHandler s_previous = nullptr;
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&s_mutex);
    s_lines.clear();
    // Installed under the lock, so a message from another thread waits until s_previous is set.
    s_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(s_previous);
    QMutexLocker lock(&s_mutex);
    s_lines.clear();
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&s_mutex);
    return s_lines;
}

int LogCapture::count(const QString& text) const
{
    QMutexLocker lock(&s_mutex);
    int n = 0;
    for (const QString& line : qAsConst(s_lines))
        n += line.contains(text);
    return n;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Copied under the lock but called after its release, so s_mutex is not held while foreign
    // code runs.
    QtMessageHandler previous;
    {
        QMutexLocker lock(&s_mutex);
        s_lines.append(message);
        previous = s_previous;
    }
    if (previous)
        previous(type, context, message);
}
