// Runs the real program at the design size with a presenter: a web client's
// shared screen takes pointer and keys back to the page that presents, in its
// own screen's pixels, and a key held while another page takes over is
// released to the first; an AirPlay sender's picture takes pen strokes, which
// a stream of another size clears.
#include "airplaypeer.h"
#include "avahipeer.h"
#include "desktoppage.h"
#include "networktools.h"
#include "programfixture.h"
#include "programscreen.h"
#include "tests/support/pulsetools.h"
#include "tests/support/steadysound.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <iostream>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>

namespace {

// From start to a created meeting under the slow unwinder on a busy machine.
constexpr int kMeetingReadyMs = 180000;
// The rig side's second address, which AirPlay takes.
constexpr char kAirplayAddress[] = "10.213.0.5";
const QString kOracle = QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/input_records.py");

// The page's canvas colour and its shared screen's size.
const QColor kCanvas(0x28, 0xaa, 0x5a);
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;

// The records' key event types and Qt's key codes.
constexpr int kKeyPress = 1;
constexpr int kKeyRelease = 2;
constexpr int kKeyControl = 0x01000021;
constexpr int kKeyC = 0x43;
constexpr int kKeyF5 = 0x01000034;

// The probes' report on a grab; empty when all hit.
QString probe(const QString& path, const QString& probes)
{
    QString printed;
    return probeShot(path, probes, &printed) ? QString() : QStringLiteral("probe missed: ") + printed;
}

void xdotool(const QStringList& arguments)
{
    testing_tools::runTool(QStringLiteral("xdotool"), arguments);
}

void moveTo(int x, int y)
{
    xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
}

// A held left button from one point to another in steps, so the view sees motion.
void drag(QPoint from, QPoint to, int steps = 12)
{
    moveTo(from.x(), from.y());
    QThread::msleep(300);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int i = 1; i <= steps; ++i) {
        QThread::msleep(60);
        moveTo(from.x() + (to.x() - from.x()) * i / steps, from.y() + (to.y() - from.y()) * i / steps);
    }
    QThread::msleep(300);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// The records a page received, decoded by the oracle, oldest first; each
// record is decoded once.
QList<QJsonObject> records(ChromiumPeer& page)
{
    static QHash<ChromiumPeer*, QList<QJsonObject>> cache;
    QList<QJsonObject>& decoded = cache[&page];
    const QList<QJsonObject> raws = page.events(QStringLiteral("raw"));
    if (raws.size() < decoded.size())
        decoded.clear();
    for (const QJsonObject& raw : raws.mid(decoded.size())) {
        QProcess oracle;
        oracle.start(QStringLiteral("/usr/bin/python3"),
                     {kOracle, QStringLiteral("decode"), raw.value("hex").toString()});
        oracle.waitForFinished(30000);
        decoded.append(QJsonDocument::fromJson(oracle.readAllStandardOutput()).object());
    }
    return decoded;
}

QList<QJsonObject> ofKind(const QList<QJsonObject>& all, int kind)
{
    QList<QJsonObject> some;
    for (const QJsonObject& record : all)
        if (record.value("kind").toInt() == kind)
            some.append(record);
    return some;
}

QString text(const QList<QJsonObject>& all)
{
    QString out;
    for (const QJsonObject& record : all)
        out += QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    return out;
}

class PresenterProgramTest : public ProgramTest
{
protected:
    // The page's client with a 1280 x 720 screen of the canvas colour.
    std::unique_ptr<ChromiumPeer> joinPage(const QString& uid, QString* callId)
    {
        return joinDesktopPage(m_meetingId, uid, kScreenWidth, kScreenHeight, kCanvas, callId);
    }

    void present(ChromiumPeer& page, const QString& callId)
    {
        EXPECT_TRUE(presentDesktopPage(page, callId, m_dataFolder))
            << page.output().toStdString() << allLogs().toStdString();
    }

    // The program with its local meeting created and advertised; a failed
    // step is a test failure.
    std::unique_ptr<QProcess> startMeeting(network_tools::CheckServer& check)
    {
        check.start();
        writeLocalMeetingConfiguration(check.url());
        auto run = start(LUMARO_PROGRAM);
        if (!waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) {
            ADD_FAILURE() << allLogs().toStdString();
            return run;
        }
        m_meetingId = advertisedMeetingId(QLatin1String(kAirplayAddress));
        EXPECT_FALSE(m_meetingId.isEmpty()) << avahi_peer::report().toStdString()
                                            << run->readAllStandardError().toStdString() << allLogs().toStdString();
        return run;
    }

    QString m_meetingId;
};

// One program for the pointer and the keys.
TEST_F(PresenterProgramTest, AWebClientsScreenTakesPointerAndKeysInItsOwnPixels)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    // Few repeats of a held key, so that each can be read.
    testing_tools::runTool(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("500"),
                                                    QStringLiteral("2")});
    network_tools::CheckServer check;
    auto run = startMeeting(check);
    ASSERT_FALSE(HasFailure());

    QString firstCall;
    auto first = joinPage(QStringLiteral("first-page"), &firstCall);
    ASSERT_FALSE(HasFailure());
    present(*first, firstCall);
    ASSERT_FALSE(HasFailure());
    first->command("add-screen");

    // The picture fills the presenter view at the screen's aspect, its centre
    // free of anything shown over it.
    const QString shot = m_data->path() + QStringLiteral("/presenter.png");
    QRect picture;
    QString missed;
    ASSERT_TRUE(waitFor(
        [&] {
            QThread::msleep(500);
            picture = areaOf(grabScreen(shot), kCanvas);
            if (picture.width() <= 400
                || std::abs(picture.width() * kScreenHeight - picture.height() * kScreenWidth) >= 16 * kScreenWidth)
                return false;
            missed = probe(shot, QStringLiteral("%1,%2,%3,30")
                                     .arg(picture.center().x())
                                     .arg(picture.center().y())
                                     .arg(kCanvas.name()));
            return missed.isEmpty();
        },
        90000))
        << missed.toStdString() << allLogs().toStdString();
    const QPoint centre = picture.center();

    // A click at the centre reaches the page as a press and a release at its screen's centre.
    moveTo(centre.x(), centre.y());
    QThread::msleep(500);
    const int beforeClick = records(*first).size();
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    // Moves of the pointer settling can come first; the click is the first
    // record with a button down and the record that lets it go.
    int pressAt = -1;
    int releaseAt = -1;
    QList<QJsonObject> mouse;
    ASSERT_TRUE(waitFor(
        [&] {
            mouse = ofKind(records(*first).mid(beforeClick), 1);
            pressAt = releaseAt = -1;
            for (int i = 0; i < mouse.size() && releaseAt < 0; ++i) {
                if (pressAt < 0 && mouse.at(i).value("buttons").toInt() != 0)
                    pressAt = i;
                else if (pressAt >= 0 && mouse.at(i).value("buttons").toInt() == 0)
                    releaseAt = i;
            }
            return releaseAt > 0;
        },
        30000))
        << text(records(*first)).toStdString();
    {
        const QJsonObject press = mouse.at(pressAt);
        const QJsonObject release = mouse.at(releaseAt);
        EXPECT_EQ(press.value("button").toInt(), 1) << text(mouse).toStdString();
        EXPECT_EQ(press.value("buttons").toInt(), 1) << text(mouse).toStdString();
        EXPECT_EQ(release.value("button").toInt(), 1) << text(mouse).toStdString();
        EXPECT_EQ(release.value("buttons").toInt(), 0) << text(mouse).toStdString();
        for (const QJsonObject& record : {press, release}) {
            EXPECT_LE(std::abs(record.value("x").toInt() - kScreenWidth / 2), 1) << text(mouse).toStdString();
            EXPECT_LE(std::abs(record.value("y").toInt() - kScreenHeight / 2), 1) << text(mouse).toStdString();
        }
    }

    // A drag leaving the picture ends on its edge. When the picture fills the
    // screen's width (a 16:9 screen at the design size) the drag ends on the
    // screen's left edge, past which the pointer cannot go.
    const bool leftFree = picture.left() > 40;
    const QPoint outside = leftFree ? QPoint(picture.left() - 30, centre.y()) : QPoint(0, centre.y());
    const int beforeDrag = records(*first).size();
    drag(centre, outside);
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<QJsonObject> mouse = ofKind(records(*first).mid(beforeDrag), 1);
            const bool pressed = std::any_of(mouse.begin(), mouse.end(),
                                             [](const QJsonObject& r) { return r.value("buttons").toInt() != 0; });
            return pressed && mouse.last().value("buttons").toInt() == 0;
        },
        30000))
        << text(records(*first)).toStdString();
    {
        const QList<QJsonObject> mouse = ofKind(records(*first).mid(beforeDrag), 1);
        const QJsonObject release = mouse.last();
        EXPECT_EQ(release.value("x").toInt(), 0) << text(mouse).toStdString();
        for (const QJsonObject& record : mouse) {
            EXPECT_GE(record.value("x").toInt(), 0);
            EXPECT_LT(record.value("x").toInt(), kScreenWidth);
            EXPECT_GE(record.value("y").toInt(), 0);
            EXPECT_LT(record.value("y").toInt(), kScreenHeight);
        }
    }

    // Ctrl+C typed here: Control and C pressed, then released the other way round.
    moveTo(centre.x(), centre.y());
    QThread::msleep(500);
    const int beforeKeys = records(*first).size();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
    ASSERT_TRUE(waitFor([&] { return ofKind(records(*first).mid(beforeKeys), 6).size() >= 4; }, 30000))
        << text(records(*first)).toStdString();
    {
        const QList<QJsonObject> keys = ofKind(records(*first).mid(beforeKeys), 6);
        ASSERT_EQ(keys.size(), 4) << text(keys).toStdString();
        const int expected[4][2] = {{kKeyPress, kKeyControl}, {kKeyPress, kKeyC}, {kKeyRelease, kKeyC},
                                    {kKeyRelease, kKeyControl}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(keys.at(i).value("type").toInt(), expected[i][0]) << i << text(keys).toStdString();
            EXPECT_EQ(keys.at(i).value("key").toInt(), expected[i][1]) << i << text(keys).toStdString();
        }
    }

    // F5 held while a second page takes over: its release goes to the first
    // page, and the second gets none of its repeats. (Shift alone sends
    // nothing, so a key that goes by its code is held.) The window system
    // sends each repeat as a release and a press at one time, which the
    // toolkit pairs only when both have arrived: on a busy machine a pair can
    // come apart into a real release and a new press, and a new press after
    // the change rightly goes to the second page, with its own release.
    QString secondCall;
    auto second = joinPage(QStringLiteral("second-page"), &secondCall);
    ASSERT_FALSE(HasFailure());
    const int beforeHold = records(*first).size();
    xdotool({QStringLiteral("keydown"), QStringLiteral("F5")});
    ASSERT_TRUE(waitFor([&] { return !ofKind(records(*first).mid(beforeHold), 6).isEmpty(); }, 30000))
        << text(records(*first)).toStdString();
    present(*second, secondCall);
    // The window system's repeats run on a while after the change.
    QThread::msleep(1500);
    xdotool({QStringLiteral("keyup"), QStringLiteral("F5")});
    const auto endsReleased = [](const QList<QJsonObject>& keys) {
        return !keys.isEmpty() && keys.last().value("type").toInt() == kKeyRelease;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<QJsonObject> seconds = ofKind(records(*second), 6);
            return endsReleased(ofKind(records(*first).mid(beforeHold), 6))
                && (seconds.isEmpty() || endsReleased(seconds));
        },
        30000))
        << text(records(*first)).toStdString() << text(records(*second)).toStdString();
    // Anything more would have reached the pages by now.
    waitFor([] { return false; }, 3000);
    // Each page: F5 only, from a press to a release, a release inside only as
    // a repeat come apart (a press right after it).
    const auto held = [](const QList<QJsonObject>& keys) {
        if (keys.isEmpty() || keys.first().value("type").toInt() != kKeyPress
            || keys.last().value("type").toInt() != kKeyRelease)
            return false;
        for (int i = 0; i < keys.size(); ++i) {
            if (keys.at(i).value("key").toInt() != kKeyF5)
                return false;
            if (i + 1 < keys.size() && keys.at(i).value("type").toInt() == kKeyRelease
                && keys.at(i + 1).value("type").toInt() != kKeyPress)
                return false;
        }
        return true;
    };
    const QList<QJsonObject> firsts = ofKind(records(*first).mid(beforeHold), 6);
    const QList<QJsonObject> seconds = ofKind(records(*second), 6);
    EXPECT_TRUE(held(firsts)) << text(firsts).toStdString();
    EXPECT_TRUE(seconds.isEmpty() || held(seconds)) << text(seconds).toStdString();

    second.reset();
    first.reset();
    run->terminate();
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
}

// A presenting web client's call carries a WebAudio sine as its Opus track:
// the room hears it steadily, at the level the page sent, until the call ends.
TEST_F(PresenterProgramTest, AWebClientsToneIsHeardSteadily)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "runs inside the pulse rig";
    network_tools::CheckServer check;
    auto run = startMeeting(check);
    ASSERT_FALSE(HasFailure());
    lumaro_test::Shell("pactl set-sink-volume rig_sink 100%");

    constexpr double kPeak = 0.125;
    QString callId;
    auto page = joinDesktopPage(m_meetingId, QStringLiteral("tone-page"), kScreenWidth, kScreenHeight, kCanvas,
                                &callId,
                                {{QStringLiteral("audio"), QStringLiteral("1")},
                                 {QStringLiteral("tone"), QStringLiteral("1000")},
                                 {QStringLiteral("tonePeak"), QString::number(kPeak)}});
    ASSERT_FALSE(HasFailure());
    present(*page, callId);
    ASSERT_FALSE(HasFailure());
    page->command("add-screen");
    const steadysound::Result heard = steadysound::Record(1000.0, steadysound::SineRms(kPeak * 32767), 60);
    EXPECT_TRUE(heard.steady()) << heard.describe() << "\n"
                                << page->output().right(4000).toStdString() << allLogs().toStdString();
    std::cout << "WebRTC Opus: " << heard.describe() << std::endl;
    // The page's sine goes on; what the room heard came through the call.
    page->command("hang-up");
    EXPECT_TRUE(castingtest::LoudnessBecomes([](double rms) { return rms >= 0 && rms < 50; }));

    page.reset();
    run->terminate();
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
}

// An AirPlay sender presents with the pen chosen: a drag leaves a black stroke
// on its picture, which a stream of another size clears.
TEST_F(PresenterProgramTest, PenStrokesOnAnAirplayPictureAreClearedByAStreamOfAnotherSize)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    const QColor firstColour(0x30, 0x80, 0xc0);
    const QColor nextColour(0xc0, 0x80, 0x30);
    auto media = castingtest::MakeSenderMedia(QStringLiteral("color=c=0x3080c0:size=640x360:rate=30"));
    ASSERT_TRUE(media);
    const QString next = media->filePath(QStringLiteral("next.h264"));
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=0xc08030:size=480x360:rate=30",
                                           "-frames:v", "90", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                           "yuv420p", "-g", "30", "-bsf:v", "h264_metadata=aud=insert", "-f", "h264",
                                           next}),
              0);

    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());
    qputenv("PELORUS_STATE_DIR", m_data->filePath(QStringLiteral("pelorus")).toUtf8());
    // AirPlay needs the receiver's name, which a fresh installation lacks.
    writeUserSettings("hostname=Lumaro Room\n");

    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("Trying to start airiplay with Ip \"10.213.0.5\" and name"), 1,
                           kMeetingReadyMs))
        << allLogs().toStdString();
    avahi_peer::Service service;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const avahi_peer::Service& found : avahi_peer::browse(QStringLiteral("_airplay._tcp")))
                if (found.address == QLatin1String(kAirplayAddress))
                    service = found;
            return service.port > 0;
        },
        90000))
        << avahi_peer::report().toStdString() << run->readAllStandardError().toStdString()
        << allLogs().toStdString();

    castingtest::Sender sender(media->path(), service.port, QStringLiteral("Phone"),
                               QStringLiteral("aa:bb:cc:dd:ee:31"), QStringLiteral("127.0.0.2"),
                               {QStringLiteral("--h264-next"), next});
    ASSERT_TRUE(sender.says(QStringLiteral("streaming=1"), 60000)) << sender.output.toStdString();

    const QString shot = m_data->path() + QStringLiteral("/airplay.png");
    QRect picture;
    ASSERT_TRUE(waitFor(
        [&] {
            QThread::msleep(500);
            picture = areaOf(grabScreen(shot), firstColour);
            return picture.width() > 400 && std::abs(picture.width() * 9 - picture.height() * 16) < 16 * 16;
        },
        90000))
        << allLogs().toStdString();
    // Drawn a while, so the tool follows the presenter.
    QThread::msleep(2000);

    // A level stroke through the middle, inside both pictures.
    const QPoint centre = picture.center();
    const int reach = picture.height() * 4 / 3 / 3;
    drag(QPoint(centre.x() - reach, centre.y()), QPoint(centre.x() + reach, centre.y()), 16);
    const auto along = [&](const QColor& colour, int tolerance) {
        QStringList probes;
        for (int i = -2; i <= 2; ++i)
            probes << QStringLiteral("%1,%2,%3,%4").arg(centre.x() + reach * i / 3).arg(centre.y()).arg(colour.name())
                          .arg(tolerance);
        return probes.join(QLatin1Char(';'));
    };
    QString missed;
    EXPECT_TRUE(waitFor(
        [&] {
            QThread::msleep(500);
            if (grabScreen(shot).isNull())
                return false;
            // Beside the stroke the picture stays.
            missed = probe(shot, along(Qt::black, 40) + QStringLiteral(";%1,%2,%3,30")
                                                             .arg(centre.x())
                                                             .arg(centre.y() + 60)
                                                             .arg(firstColour.name()));
            return missed.isEmpty();
        },
        30000))
        << missed.toStdString() << allLogs().toStdString();

    // The next picture is 4:3: once it shows, the stroke is gone.
    sender.process.write("next\n");
    ASSERT_TRUE(sender.says(QStringLiteral("switched=1"), 30000)) << sender.output.toStdString();
    EXPECT_TRUE(waitFor(
        [&] {
            QThread::msleep(500);
            if (grabScreen(shot).isNull())
                return false;
            missed = probe(shot, along(nextColour, 30));
            return missed.isEmpty();
        },
        60000))
        << missed.toStdString() << allLogs().toStdString();

    sender.leave();
    run->terminate();
    EXPECT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
}

} // namespace
