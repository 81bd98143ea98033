#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

// Runs a tool to its end and gives its standard output; a failure fails the test.
inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " "
                                     << arguments.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// A file of random bytes, made by head.
inline void makeRandomFile(const QString& path, qint64 bytes)
{
    runTool(QStringLiteral("sh"), {QStringLiteral("-c"),
                                   QStringLiteral("head -c %1 /dev/urandom > '%2'").arg(bytes).arg(path)});
}

inline QByteArray sha256(const QString& path)
{
    return runTool(QStringLiteral("sha256sum"), {path}).left(64);
}

// Runs the GUI thread's events until the condition holds; generous for sanitizer builds.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
