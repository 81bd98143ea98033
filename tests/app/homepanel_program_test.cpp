// Runs the real program with clients of the local meeting: a client's row
// takes the first place of the home panel's list; a double click on it does
// nothing while the client still connects and makes a connected client presenter.
#include "avahipeer.h"
#include "chromiumpeer.h"
#include "localclient.h"
#include "networktools.h"
#include "programfixture.h"
#include "programscreen.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>

#include <cmath>

namespace {

// From start to a created meeting on a busy machine.
constexpr int kMeetingReadyMs = 180000;

// The first place of the attendee list at the design size (the screen is
// 1920 x 1080, so units are pixels): 8 in from the list's left edge, which
// lies 150 + 460 left of the window's right edge, halfway down the first row.
constexpr int kFirstPlaceX = 1920 - 150 - 460 + 8;
constexpr int kFirstPlaceY = 377;

// Colours of the style: the row's dark at 90 %, the empty place's black1 at 60 %.
const QColor kDark(0x29, 0x2d, 0x3d);
const QColor kBlack1(0x1f, 0x23, 0x33);

class HomePanelProgramTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // No pixel of a surface is read: Qt Quick draws without OpenGL.
        m_extraEnv.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    }
};

// `top` at `alpha` over `under`.
QColor over(const QColor& top, double alpha, const QColor& under)
{
    auto mix = [&](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

// Two clicks within the double-click time on the first place, which the
// system reports as a double click. The pointer comes first, so the row's
// hover look is drawn before the clicks.
void doubleClickFirstPlace()
{
    testing_tools::runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(kFirstPlaceX),
                                                       QString::number(kFirstPlaceY)});
    QThread::msleep(1500);
    testing_tools::runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"),
                                                       QStringLiteral("2"), QStringLiteral("--delay"),
                                                       QStringLiteral("1"), QStringLiteral("1")});
}

TEST_F(HomePanelProgramTest, AJoinedClientTakesTheFirstPlaceAndIsNotClickedWhileItConnects)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());

    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    const QString meetingId = advertisedMeetingId();
    ASSERT_FALSE(meetingId.isEmpty()) << allLogs().toStdString();

    // Before anyone joins, the place shows the empty list's black1 over the background.
    QThread::msleep(2000);
    const QString shots = m_data->path();
    const QImage before = grabScreen(shots + QStringLiteral("/before.png"));
    ASSERT_FALSE(before.isNull());
    const QColor empty = before.pixelColor(kFirstPlaceX, kFirstPlaceY);
    const auto background = [&](int seen, int black) { return std::clamp(int(std::lround((seen - 0.6 * black) / 0.4)), 0, 255); };
    const QColor under(background(empty.red(), kBlack1.red()), background(empty.green(), kBlack1.green()),
                       background(empty.blue(), kBlack1.blue()));
    const QColor row = over(kDark, 0.9, under);

    QJsonArray steps = joinSteps(meetingId);
    steps.append(QJsonArray {"sleep", 240});
    QProcess client;
    startLocalClient(client, steps, certificatePath());
    ASSERT_TRUE(client.waitForStarted(10000));
    QByteArray printed;
    for (int i = 0; i < 900 && !printed.contains("connected_to_marquel"); ++i) {
        client.waitForReadyRead(100);
        printed += client.readAllStandardOutput();
    }
    ASSERT_TRUE(printed.contains("connected_to_marquel")) << printed.toStdString() << allLogs().toStdString();

    // The row takes the place's colour once it is drawn.
    bool taken = false;
    QString probeOutput;
    for (int i = 0; i < 30 && !taken; ++i) {
        QThread::msleep(500);
        const QString path = shots + QStringLiteral("/joined.png");
        if (grabScreen(path).isNull())
            continue;
        taken = probeShot(path, QStringLiteral("%1,%2,%3,6").arg(kFirstPlaceX).arg(kFirstPlaceY).arg(row.name()),
                          &probeOutput);
    }
    EXPECT_TRUE(taken) << "empty place read " << empty.name().toStdString() << "; " << probeOutput.toStdString();

    // Without a call the client's session stays initialized: its row takes no clicks.
    ASSERT_TRUE(allLogs().contains(QStringLiteral("\"Session Initialized\""))) << allLogs().toStdString();
    ASSERT_FALSE(allLogs().contains(QStringLiteral("\"Session Disconnecting\""))) << allLogs().toStdString();
    doubleClickFirstPlace();
    QThread::msleep(3000);
    EXPECT_FALSE(allLogs().contains(QStringLiteral("States.state: Presenter"))) << allLogs().toStdString();
    EXPECT_FALSE(allLogs().contains(QStringLiteral("Session Dialog already opened"))) << allLogs().toStdString();

    client.kill();
    client.waitForFinished(10000);
    run->terminate();
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
}

// A web client whose call is up is connected: a double click on its row makes it presenter.
TEST_F(HomePanelProgramTest, ADoubleClickOnAConnectedClientMakesItPresenter)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());

    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    const QString meetingId = advertisedMeetingId();
    ASSERT_FALSE(meetingId.isEmpty()) << allLogs().toStdString();

    QUrlQuery query = localJoinQuery(QStringLiteral("attending-page"), meetingId);
    auto page = std::make_unique<ChromiumPeer>(query, QStringList {qEnvironmentVariable("LUMARO_PEER")});
    const auto message = [&page](const char* subject) {
        for (const QJsonObject& event : page->events("message"))
            if (event.value("subject").toString() == QLatin1String(subject))
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return !page->events("registered").isEmpty(); }, 90000)) << page->output().toStdString();
    page->command("connect");
    ASSERT_TRUE(waitFor([&] { return message("connected_to_marquel"); }, 30000)) << page->output().toStdString();
    page->command("call-up");
    ASSERT_TRUE(waitFor([&] { return !page->events("channel-open").isEmpty(); }, 60000)) << page->output().toStdString();
    // The receiver's own and the whiteboard's sessions are connected already.
    ASSERT_TRUE(waitForLog(QStringLiteral("\"Session Connected\""), 3, 60000)) << allLogs().toStdString();
    EXPECT_FALSE(allLogs().contains(QStringLiteral("States.state: Presenter"))) << allLogs().toStdString();

    // Drawn, then clicked twice.
    QThread::msleep(2000);
    doubleClickFirstPlace();
    EXPECT_TRUE(waitForLog(QStringLiteral("States.state: Presenter"), 1, 60000)) << allLogs().toStdString();

    page.reset();
    run->terminate();
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
}

} // namespace
