#pragma once

// The interface tour around the real program: a private session bus with the
// accessibility bus behind it, the program's test hook in the test's folder,
// the driver tests/peers/ui_tour.py for finding and clicking, and one picture
// with the accessible tree beside it per step in <build>/ui-tour/<tour>/.
#include "networktools.h"
#include "programfixture.h"
#include "programscreen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

namespace tour {

// From start to a created meeting under the slow unwinder on a busy machine.
constexpr int kMeetingReadyMs = 180000;
// A view shown after a click, with three times a loaded machine's margin.
constexpr int kShownMs = 90000;

const QString kDriver = QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/ui_tour.py");

// A session bus of the test's own, which activates the accessibility bus.
class SessionBus
{
public:
    SessionBus()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_process.waitForStarted(10000))
            waitFor([&] { return m_process.canReadLine(); }, 30000);
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~SessionBus()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

class TourTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
        // The accessibility bus's socket goes under the runtime folder; a
        // folder of the test's own keeps tours on other X servers apart.
        const QString runtime = m_data->filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        m_bus = std::make_unique<SessionBus>();
        ASSERT_FALSE(m_bus->address().isEmpty()) << "no session bus";
        // The program and the driver both reach it through the environment.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        m_hook = m_data->filePath(QStringLiteral("tour-hook"));
        m_driverLog = m_data->filePath(QStringLiteral("driver.log"));
        m_extraEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_extraEnv.insert(QStringLiteral("LUMARO_TEST_HOOK"), m_hook);
        // A folder per tour: the two run side by side and share step names.
        m_shots = QStringLiteral(LUMARO_BINARY_DIR "/ui-tour/")
            + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir().mkpath(m_shots);
    }

    void TearDown() override
    {
        QFile log(m_driverLog);
        if (log.open(QIODevice::ReadOnly))
            std::cout << "driver log:\n" << log.readAll().toStdString() << std::endl;
        ProgramTest::TearDown();
    }

    // The configuration of a local meeting on the beta channel, whose
    // locators are on; `more` adds settings of the test.
    void writeTourConfiguration(const QString& checkUrl, const QList<QPair<QString, QString>>& more = {})
    {
        network_tools::ip(QStringLiteral("route replace default via ") + qEnvironmentVariable("LUMARO_PEER_ADDR"));
        QList<QPair<QString, QString>> values {{QStringLiteral("netcheck/url"), checkUrl},
                                               {QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")},
                                               {QStringLiteral("rest/stunturnhost"), QStringLiteral("http://127.0.0.1:9")},
                                               {QStringLiteral("rest/updatehost"), QStringLiteral("http://127.0.0.1:9")},
                                               {QStringLiteral("xmpp/host"), QStringLiteral("127.0.0.1")},
                                               {QStringLiteral("xmpp/port"), QStringLiteral("9")},
                                               {QStringLiteral("app/channel"), QStringLiteral("beta")}};
        for (const auto& value : more) {
            bool replaced = false;
            for (auto& old : values)
                if (old.first == value.first) {
                    old.second = value.second;
                    replaced = true;
                }
            if (!replaced)
                values << value;
        }
        writeConfiguration(values);
    }

    // One driver command; its output, or a failure with what it printed.
    QString driver(const QStringList& arguments, bool* ok = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList {kDriver, QStringLiteral("--hook"), m_hook, QStringLiteral("--log"), m_driverLog}
                          + arguments);
        const bool finished = process.waitForFinished(240000);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        const bool good = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (ok)
            *ok = good;
        else
            EXPECT_TRUE(good) << "driver " << arguments.join(' ').toStdString() << ": " << out.toStdString()
                              << err.toStdString();
        return out.trimmed();
    }

    // The element's rectangle on the screen, found as the driver finds it.
    QRect find(const QString& name, int seconds = 90)
    {
        const QStringList parts = driver({QStringLiteral("find"), name, QString::number(seconds)}).split(' ');
        if (parts.size() < 4)
            return {};
        return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    }
    void click(const QString& name) { driver({QStringLiteral("click"), name}); }
    void doubleClick(const QString& name) { driver({QStringLiteral("dclick"), name}); }

    // The element looked up over AT-SPI and through the hook: both rectangles.
    QStringList bothRects(const QString& name)
    {
        return driver({QStringLiteral("rects"), name}).split(QLatin1Char('\n'));
    }

    // Waits for the state's line after the one the last wait found: views
    // may log a state twice, the tour's order is what counts.
    bool waitForState(const QString& state, int timeoutMs = kShownMs)
    {
        int end = -1;
        if (!waitFor([&] { return (end = nextState({state}).second) >= 0; }, timeoutMs))
            return false;
        m_logMark = end;
        m_tourStates << state;
        return true;
    }

    // Which of the states comes first after the last wait's; empty when none came.
    QString nextOf(const QStringList& states, int timeoutMs = kShownMs)
    {
        QString first;
        waitFor([&] { return !(first = nextState(states).first).isEmpty(); }, timeoutMs);
        return first;
    }

    // The first of the states logged after the last wait's, and where its line
    // ends; an empty state and -1 when none is.
    QPair<QString, int> nextState(const QStringList& states) const
    {
        const QString logs = allLogs();
        QPair<QString, int> first {QString(), -1};
        int best = -1;
        for (const QString& state : states) {
            const QString line = QStringLiteral("States.state: ") + state + QLatin1Char('\n');
            const int at = logs.indexOf(line, m_logMark);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                first = {state, at + int(line.size())};
            }
        }
        return first;
    }

    // The step's picture and the accessible tree beside it; the picture's path.
    QString picture(const QString& step, const QString& state)
    {
        const QString base = m_shots + QLatin1Char('/') + step + QLatin1Char('-') + state;
        QThread::msleep(1500);
        const QImage image = grabScreen(base + QStringLiteral(".png"));
        EXPECT_FALSE(image.isNull()) << "no picture for " << step.toStdString();
        driver({QStringLiteral("dump"), base + QStringLiteral(".txt")});
        m_pictures << base + QStringLiteral(".png");
        return base + QStringLiteral(".png");
    }

    // Probes on a picture until they hit (the view may still be drawing).
    bool probeUntil(const QString& step, const QString& state, const QString& probes, QString* missed,
                    int timeoutMs = kShownMs)
    {
        return waitFor(
            [&] {
                QString printed;
                if (probeShot(picture(step, state), probes, &printed))
                    return true;
                *missed = printed;
                return false;
            },
            timeoutMs);
    }

    static QString probeAt(const QPoint& point, const QColor& colour)
    {
        return QStringLiteral("%1,%2,%3,16").arg(point.x()).arg(point.y()).arg(colour.name());
    }

    // The checks both runs end with: the states in the tour's order, no QML
    // warning from a file of qml/, every picture there.
    void checkTheRun()
    {
        const QString logs = allLogs();
        QStringList logged;
        const QRegularExpression stateLine(QStringLiteral("States\\.state: (\\w+)"));
        for (auto it = stateLine.globalMatch(logs); it.hasNext();)
            logged << it.next().captured(1);
        int at = 0;
        for (const QString& state : m_tourStates) {
            at = logged.indexOf(state, at);
            ASSERT_GE(at, 0) << "state " << state.toStdString() << " out of order in " << logged.join(' ').toStdString();
            ++at;
        }
        for (const QString& line : logs.split(QLatin1Char('\n'))) {
            if (!line.contains(QStringLiteral("qrc:/")) && !line.contains(QStringLiteral(".qml")))
                continue;
            for (const char* warning : {"TypeError", "ReferenceError", "Unable to assign", "Binding loop",
                                        "is not a function"})
                EXPECT_FALSE(line.contains(QLatin1String(warning))) << line.toStdString();
        }
        for (const QString& path : m_pictures)
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }

    std::unique_ptr<SessionBus> m_bus;
    QString m_hook;
    QString m_driverLog;
    QString m_shots;
    QStringList m_pictures;
    QStringList m_tourStates;
    int m_logMark = 0;
};

} // namespace tour
