#pragma once

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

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
