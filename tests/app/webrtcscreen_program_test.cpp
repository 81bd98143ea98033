// Runs the program as scripts/run builds it, without sanitizers, under glibc's
// malloc checking (which sees the row overruns the sanitizer's redzones hide),
// at the design size: web clients in headless Chromium present canvases of
// the sizes real screens have, and the screen is read.
#include "avahipeer.h"
#include "desktoppage.h"
#include "networktools.h"
#include "programfixture.h"
#include "programscreen.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// From start to a created meeting on a busy machine.
constexpr int kMeetingReadyMs = 120000;
// From a presenting page's screen added to its picture shown.
constexpr int kShownMs = 90000;

struct Picture
{
    QRect box;
    // The mean of the middle of the box and each channel's farthest pixel from the canvas colour.
    QColor mean;
    int deviation = 255;
};

QString describe(const Picture& picture)
{
    const QRect& b = picture.box;
    return QStringLiteral("box %1x%2 at %3,%4, mean %5, farthest %6 off")
        .arg(b.width()).arg(b.height()).arg(b.x()).arg(b.y()).arg(picture.mean.name()).arg(picture.deviation);
}

class WebRtcScreenProgramTest : public ProgramTest
{
protected:
    // The release program with the meeting created and advertised.
    void startProgram()
    {
        const QString program = QStringLiteral(LUMARO_RELEASE_PROGRAM);
        ASSERT_TRUE(QFileInfo(program).isExecutable())
            << "no program built without sanitizers at \"" << program.toStdString()
            << "\": build it with cmake --preset release && cmake --build --preset release --target LumaroCast, "
               "or name another with -DLUMARO_RELEASE_PROGRAM=";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
        m_check.start();
        writeLocalMeetingConfiguration(m_check.url());
        // glibc checks its heap on every call and aborts on the first damage.
        m_extraEnv.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libc_malloc_debug.so.0"));
        m_extraEnv.insert(QStringLiteral("MALLOC_CHECK_"), QStringLiteral("3"));
        m_run = start(program.toLocal8Bit().constData());
        ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << report();
        m_meetingId = advertisedMeetingId();
        ASSERT_FALSE(m_meetingId.isEmpty()) << avahi_peer::report().toStdString() << report();
    }

    void TearDown() override
    {
        if (m_run && m_run->state() == QProcess::Running) {
            m_run->terminate();
            EXPECT_TRUE(m_run->waitForFinished(kProgramStopMs)) << report();
        }
        ProgramTest::TearDown();
    }

    bool up() const { return m_run && m_run->state() == QProcess::Running; }

    // How the program ended, if it did, what it printed last and its logs.
    std::string report()
    {
        QString out;
        if (m_run) {
            m_stderr += m_run->readAllStandardError();
            if (!up())
                out += QStringLiteral("program ended: exit status %1, code %2\n")
                           .arg(m_run->exitStatus()).arg(m_run->exitCode());
            out += QString::fromLocal8Bit(m_stderr.right(4000)) + QLatin1Char('\n');
        }
        return (out + allLogs().right(20000)).toStdString();
    }

    // A page with a canvas of width x height in one colour, presenting it;
    // null after a failed step.
    std::unique_ptr<ChromiumPeer> present(const QString& uid, int width, int height, const QColor& canvas,
                                          const QList<QPair<QString, QString>>& extra = {})
    {
        QString callId;
        auto page = joinDesktopPage(m_meetingId, uid, width, height, canvas, &callId, extra);
        if (page->events(QStringLiteral("channel-open")).isEmpty())
            return nullptr;
        if (!presentDesktopPage(*page, callId, m_dataFolder)) {
            ADD_FAILURE() << "not presenting: " << page->output().toStdString() << report();
            return nullptr;
        }
        page->command("sent-sizes");
        page->command("add-screen");
        return page;
    }

    // The box the screen shows `canvas` in, exactly, with its middle read.
    Picture look(const QColor& canvas)
    {
        const QImage image = grabScreen(m_data->filePath(QStringLiteral("screen.png")));
        Picture picture;
        if (image.isNull())
            return picture;
        picture.box = areaOf(image, canvas, 30, 1);
        if (picture.box.isEmpty())
            return picture;
        const QRect middle(picture.box.x() + picture.box.width() / 4, picture.box.y() + picture.box.height() / 4,
                           picture.box.width() / 2, picture.box.height() / 2);
        long sum[3] = {0, 0, 0};
        long n = 0;
        picture.deviation = 0;
        for (int y = middle.top(); y <= middle.bottom(); y += 4)
            for (int x = middle.left(); x <= middle.right(); x += 4) {
                const QColor seen = image.pixelColor(x, y);
                const int channels[3][2] = {{seen.red(), canvas.red()}, {seen.green(), canvas.green()},
                                            {seen.blue(), canvas.blue()}};
                for (int c = 0; c < 3; ++c) {
                    sum[c] += channels[c][0];
                    picture.deviation = std::max(picture.deviation, std::abs(channels[c][0] - channels[c][1]));
                }
                ++n;
            }
        picture.mean = QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
        return picture;
    }

    // Grabs until the screen shows the canvas colour in a box at the picture's
    // aspect whose middle is within `tolerance`; the last look in `picture`.
    bool shows(const QColor& canvas, int width, int height, int tolerance, Picture* picture)
    {
        return waitFor(
            [&] {
                *picture = look(canvas);
                return !up()
                    || (std::max(picture->box.width(), picture->box.height()) > 400
                        && atAspect(picture->box, width, height) && picture->deviation <= tolerance);
            },
            kShownMs)
            && up();
    }

    // The sizes the page's encoder sent, in order.
    static QString sentSizes(ChromiumPeer& page)
    {
        QStringList sizes;
        for (const QJsonObject& sent : page.events(QStringLiteral("sent-size")))
            sizes << QStringLiteral("%1x%2 %3")
                         .arg(sent.value("width").toInt())
                         .arg(sent.value("height").toInt())
                         .arg(sent.value("codec").toString());
        return sizes.join(QStringLiteral(", "));
    }

    network_tools::CheckServer m_check;
    std::unique_ptr<QProcess> m_run;
    QByteArray m_stderr;
    QString m_meetingId;
};

// A laptop's 1366 x 768 screen and then a portrait 1080 x 1920 one, each of
// which Chromium first sends smaller (683 x 384, 360 x 640): the program stays
// up and shows each at its aspect.
TEST_F(WebRtcScreenProgramTest, ALaptopAndAPortraitScreenShowAtTheirAspect)
{
    startProgram();
    ASSERT_FALSE(HasFailure());
    const QColor canvas(0x28, 0xaa, 0x5a);
    struct Screen
    {
        int width;
        int height;
    };
    for (const Screen screen : {Screen {1366, 768}, Screen {1080, 1920}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(screen.width).arg(screen.height).toStdString());
        auto page = present(QStringLiteral("screen-%1x%2").arg(screen.width).arg(screen.height), screen.width,
                            screen.height, canvas);
        ASSERT_TRUE(page);
        Picture picture;
        ASSERT_TRUE(shows(canvas, screen.width, screen.height, 30, &picture))
            << describe(picture).toStdString() << "\nsent " << sentSizes(*page).toStdString() << '\n'
            << page->output().right(4000).toStdString() << report();
        // The sizes Chromium ramps through come within seconds; the program
        // stays up through them and the picture keeps its aspect.
        waitFor([&] { return !up(); }, 8000);
        ASSERT_TRUE(up()) << "sent " << sentSizes(*page).toStdString() << '\n' << report();
        EXPECT_TRUE(shows(canvas, screen.width, screen.height, 30, &picture))
            << describe(picture).toStdString() << "\nsent " << sentSizes(*page).toStdString() << '\n' << report();
        std::printf("%dx%d canvas: %s; sent %s\n", screen.width, screen.height, qPrintable(describe(picture)),
                    qPrintable(sentSizes(*page)));
        // Else the widths that overran rows never came.
        const QList<QJsonObject> sent = page->events(QStringLiteral("sent-size"));
        EXPECT_TRUE(!sent.isEmpty() && sent.first().value("width").toInt() < screen.width)
            << "sent " << sentSizes(*page).toStdString();
        page.reset();
    }
}

// Canvas colours at two sizes show within 3 of the canvas: Chromium's H.264
// pictures are BT.601, limited range, at every size. Its VP8 canvas pictures
// are BT.709 full range, which it states only in the RTP colour-space header
// extension: the VP8 rows fail where the receiver does not agree to it.
TEST_F(WebRtcScreenProgramTest, CanvasColoursShowWithinThreeAtBothSizes)
{
    startProgram();
    ASSERT_FALSE(HasFailure());
    struct Row
    {
        int width;
        int height;
        const char* codec;
    };
    const QColor colours[] = {QColor(0xff, 0x00, 0xff), QColor(0xe0, 0x70, 0x20)};
    for (const Row row : {Row {1280, 720, "H264"}, Row {1920, 1080, "H264"}, Row {1280, 720, "VP8"}, Row {1920, 1080, "VP8"}}) {
        const QString name = QStringLiteral("%1x%2 %3").arg(row.width).arg(row.height).arg(row.codec);
        SCOPED_TRACE(name.toStdString());
        auto page = present(QStringLiteral("colour-%1x%2-%3").arg(row.width).arg(row.height).arg(row.codec),
                            row.width, row.height, colours[0],
                            {{QStringLiteral("codec"), QLatin1String(row.codec)},
                             {QStringLiteral("codecOnly"), QStringLiteral("1")}});
        if (!page)
            continue;
        const auto sentAsCanvas = [&] {
            const QList<QJsonObject> sent = page->events(QStringLiteral("sent-size"));
            return !sent.isEmpty() && sent.last().value("width").toInt() == row.width
                && sent.last().value("height").toInt() == row.height
                && sent.last().value("codec").toString() == QStringLiteral("video/") + row.codec;
        };
        if (!waitFor(sentAsCanvas, kShownMs)) {
            ADD_FAILURE() << "sent " << sentSizes(*page).toStdString() << '\n'
                          << page->output().right(4000).toStdString();
            continue;
        }
        for (const QColor& colour : colours) {
            page->command(QStringLiteral("colour ") + colour.name());
            Picture picture;
            EXPECT_TRUE(shows(colour, row.width, row.height, 3, &picture))
                << colour.name().toStdString() << ": " << describe(picture).toStdString() << "\nsent "
                << sentSizes(*page).toStdString() << '\n' << report();
            EXPECT_TRUE(sentAsCanvas()) << "sent " << sentSizes(*page).toStdString();
            std::printf("%s %s: %s\n", qPrintable(name), qPrintable(colour.name()), qPrintable(describe(picture)));
            ASSERT_TRUE(up()) << report();
        }
        page.reset();
    }
}

} // namespace
