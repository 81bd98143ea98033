/*
 * Gives whiteboard code a warning and an info stream whose lines start with time, thread and
 * level.
 */
#pragma once

#include <QDateTime>
#include <QDebug>
#include <QString>
#include <QThread>

namespace whiteboard {

// "[time][thread][LEVEL]" prefix shared by every whiteboard log line.
inline QString logPrefix(const char* level)
{
    return QStringLiteral("[%1][%2][%3]")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz")),
             QString::asprintf("%p", static_cast<void*>(QThread::currentThread())),
             QString::fromLatin1(level));
}

} // namespace whiteboard

// A macro, so that Q_FUNC_INFO names the caller; + binds before <<, joining prefix and name into
// one string.
#define WB_WARN qWarning().noquote() << whiteboard::logPrefix("WARN") + QString::fromLatin1(Q_FUNC_INFO)
#define WB_INFO qInfo().noquote() << whiteboard::logPrefix("INFO") + QString::fromLatin1(Q_FUNC_INFO)
