/*
 * Checks the logger's record text directly through formatRecord, then its file output through Qt's
 * own logging calls. The second test installs the logger on a file that already holds a line, logs
 * from several threads, and waits for them and uninstalls before it reads the file back.
 */
#include "app/core/logger.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <vector>

namespace {

TEST(LoggerTest, RecordLayoutAndContinuationLines)
{
    const QString record = nuvel::Logger::formatRecord(QtCriticalMsg, QStringLiteral("worker"), QStringLiteral("one\ntwo"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\|ERROR\\|worker\\|one\\n    two$")).match(record).hasMatch())
        << record.toStdString();

    const struct { QtMsgType type; const char* level; } levels[] = {
        {QtDebugMsg, "|DEBUG|"}, {QtInfoMsg, "|INFO|"}, {QtWarningMsg, "|WARN|"},
        {QtCriticalMsg, "|ERROR|"}, {QtFatalMsg, "|FATAL|"}};
    for (const auto& level : levels)
        EXPECT_TRUE(nuvel::Logger::formatRecord(level.type, QStringLiteral("t"), QStringLiteral("m")).contains(QLatin1String(level.level)));
}

// Three named threads log at once: every record lands whole, in the thread's
// own order, and a second install appends instead of truncating.
TEST(LoggerTest, ConcurrentRecordsStayWholeAndFilesAreAppended)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.log"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier run\n");
    }
    ASSERT_TRUE(nuvel::Logger::install(path));
    constexpr int kLines = 500;
    std::vector<QThread*> threads;
    for (int t = 0; t < 3; ++t) {
        QThread* thread = QThread::create([t] {
            // Without noquote the QString would be printed with its newline escaped, and no record
            // would have a continuation line.
            for (int i = 0; i < kLines; ++i)
                qDebug().noquote() << QStringLiteral("T%1 line %2\nsecond part").arg(t).arg(i);
        });
        // The name must be set before the start: it is the thread field of each record, which the
        // pattern below matches.
        thread->setObjectName(QStringLiteral("logger-%1").arg(t));
        threads.push_back(thread);
    }
    for (QThread* thread : threads)
        thread->start();
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    nuvel::Logger::uninstall();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One old line and two lines per record: 1 + 3 * 500 * 2 = 3001.
    ASSERT_EQ(lines.size(), 1 + 3 * kLines * 2);
    EXPECT_EQ(lines.first(), QStringLiteral("earlier run"));
    // The line number due next from each thread; threads may interleave, so order holds only
    // within one.
    int next[3] = {0, 0, 0};
    const QRegularExpression record(QStringLiteral("\\|DEBUG\\|logger-(\\d)\\|T(\\d) line (\\d+)$"));
    // Steps over whole records from the line after the old one, so a continuation parted from its
    // first line fails.
    for (int i = 1; i < lines.size(); i += 2) {
        const auto match = record.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), t);
        EXPECT_EQ(match.captured(3).toInt(), next[t]++);
        EXPECT_EQ(lines[i + 1], QStringLiteral("    second part"));
    }
}

} // namespace
