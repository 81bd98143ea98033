#include "analytics/sentrycontroller.h"
#include "app/core/appenvironment.h"
#include "app/core/logger.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

namespace {

class SentryControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // fork() style: the child must share this test's data folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        qputenv("XDG_DATA_DIRS", m_data.path().toLocal8Bit());
        QCoreApplication::setApplicationName(QStringLiteral("Lumaro Cast"));
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvel Technologies Ltd"));
        nuvel::AppEnvironment::instance()->setupLogging();
        nuvel::Logger::uninstall();
    }

    QStringList reports() const
    {
        QDir folder(nuvel::AppEnvironment::instance()->dataFolder().filePath(QStringLiteral(".sentry_native")));
        QStringList texts;
        for (const QString& name : folder.entryList({QStringLiteral("crash-*.txt")}, QDir::Files)) {
            QFile f(folder.filePath(name));
            f.open(QIODevice::ReadOnly);
            texts << QString::fromUtf8(f.readAll());
        }
        return texts;
    }

    QTemporaryDir m_data;
};

// A crash in a child process leaves a report with the signal, the release,
// the run's log path and a backtrace; the child still dies of its signal.
TEST_F(SentryControllerTest, FatalSignalsLeaveAReport)
{
    for (int signal : {SIGSEGV, SIGABRT}) {
        EXPECT_EXIT(
            {
                nuvel::SentryController controller(QStringLiteral("/logs/run.log"));
                controller.reinstallBackend();
                std::raise(signal);
            },
            ::testing::KilledBySignal(signal), "");
    }
    const QStringList texts = reports();
    ASSERT_EQ(texts.size(), 2);
    for (const QString& text : texts) {
        EXPECT_TRUE(text.contains(QStringLiteral("release: lumaro-cast@2.25.0+27456"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("log: /logs/run.log")));
        EXPECT_GT(text.section(QStringLiteral("backtrace:\n"), 1).count(QLatin1Char('\n')), 2);
    }
    EXPECT_TRUE(texts.join(QString()).contains(QStringLiteral("signal: %1\n").arg(SIGSEGV)));
}

} // namespace
