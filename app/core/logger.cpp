/*
 * Turns each Qt message into one text record and writes it to standard output and, while a file is
 * open, to that file too. install() opens the file and puts handleMessage in place; from then on
 * Qt calls it on the thread that logs. One mutex guards the file pointer and keeps the records of
 * different threads from mixing.
 */
#include "logger.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <mutex>

namespace nuvel {
namespace {

std::mutex g_mutex;
FILE* g_file = nullptr;
QtMessageHandler g_previous = nullptr;

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "DEBUG";
    case QtInfoMsg: return "INFO";
    case QtWarningMsg: return "WARN";
    case QtCriticalMsg: return "ERROR";
    case QtFatalMsg: return "FATAL";
    }
    return "DEBUG";
}

// A thread without an object name is shown by its numeric id, so its records can still be told
// apart.
QString currentThreadName()
{
    QThread* thread = QThread::currentThread();
    const QString name = thread ? thread->objectName() : QString();
    if (!name.isEmpty())
        return name;
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

void handleMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Formatted before the lock is taken, so threads wait for each other only during output.
    const QByteArray record = (Logger::formatRecord(type, currentThreadName(), message) + QLatin1Char('\n')).toUtf8();
    std::lock_guard<std::mutex> lock(g_mutex);
    std::fwrite(record.constData(), 1, size_t(record.size()), stdout);
    std::fflush(stdout);
    if (g_file) {
        std::fwrite(record.constData(), 1, size_t(record.size()), g_file);
        std::fflush(g_file); // a crash right after must not lose the line
    }
}

} // namespace

QString Logger::formatRecord(QtMsgType type, const QString& threadName, const QString& message)
{
    QString text = message;
    text.replace(QLatin1Char('\n'), QLatin1String("\n    "));
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
        + QLatin1Char('|') + QLatin1String(levelName(type)) + QLatin1Char('|') + threadName
        + QLatin1Char('|') + text;
}

bool Logger::install(const QString& filePath)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_file)
            std::fclose(g_file);
        g_file = std::fopen(QFile::encodeName(filePath).constData(), "a");
    }
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // On a second install() the previous handler is handleMessage itself; keeping it would make
    // uninstall() put it back.
    if (previous != handleMessage)
        g_previous = previous;
    return g_file != nullptr;
}

void Logger::uninstall()
{
    // The handler goes first; a message already under way then finds a null file once the file is
    // closed.
    qInstallMessageHandler(g_previous);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
    }
}

} // namespace nuvel
