#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>

// The log files of the program's runs over one data folder, oldest first, as one text.
inline QString programLogs(const QString& dataFolder)
{
    QString text;
    const QDir logs(dataFolder + QStringLiteral("/log"));
    for (const QString& name : logs.entryList(QDir::Files, QDir::Name)) {
        QFile f(logs.filePath(name));
        f.open(QIODevice::ReadOnly);
        text += QString::fromUtf8(f.readAll());
    }
    return text;
}

// Waits until those logs hold `count` occurrences of the text.
inline bool waitForProgramLog(const QString& dataFolder, const QString& text, int count, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (programLogs(dataFolder).count(text) >= count)
            return true;
        QThread::msleep(100);
    }
    return false;
}
