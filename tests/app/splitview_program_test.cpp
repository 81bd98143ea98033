// Runs the real program in moderator mode with four web clients, each in a
// context of its own in one browser and sharing a canvas of its own solid
// colour: the grid is entered through the home panel and driven by its real
// buttons with the pointer, and read from the screen.
#include "avahipeer.h"
#include "networktools.h"
#include "programfixture.h"
#include "programscreen.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// From start to a created meeting on a busy machine.
constexpr int kMeetingReadyMs = 180000;
// A step the screen shows: a click drawn, a call renegotiated, a page gone.
constexpr int kShownMs = 90000;
// A page closed on two busy cores: its notice came more than 90 s after the close.
constexpr int kClosedPageMs = 180000;

// The design size is the screen's (1920 x 1080), so units are pixels. The grid
// takes the screen above the bottom bar; its four places are 4 apart.
constexpr int kGridBottom = 988;
const QPoint kSlotCentre[4] = {{478, 247}, {1441, 247}, {478, 743}, {1441, 743}};
// The maximize button of the lower left place, the maximized view's restore
// button, a resting place for the pointer (the bottom bar's title, which
// takes no hover). The bar's Invite button moves with the texts beside it.
const QPoint kMaximizeSlot2(861, 545);
const QPoint kRestore(1825, 47);
const QPoint kRest(330, 1035);
const QRect kBar(960, kGridBottom + 4, 960, 1080 - kGridBottom - 8);

// Colours of the style: the buttons' primary in both brandings, the disabled
// button's grey.
const QColor kPrimaryVanilla(0x44, 0xd9, 0xda);
const QColor kPrimaryLumaro(0x21, 0xd3, 0xfc);
const QColor kDisabledButton(0xa0, 0xa1, 0xa7);

struct Page
{
    const char* uid;
    QColor colour;
};
const Page kPages[] = {{"red", QColor(255, 0, 0)},
                       {"green", QColor(0, 255, 0)},
                       {"blue", QColor(0, 0, 255)},
                       {"yellow", QColor(255, 255, 0)},
                       {"magenta", QColor(255, 0, 255)}};
constexpr int kPageCount = 5;

// The pages of one browser on the avahi rig's peer side, each line of its
// output "<page> <line>"; a page's events are its "EVENT {...}" lines.
class BrowserPages
{
public:
    explicit BrowserPages(const QStringList& queries)
    {
        const QString peers = QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/");
        QStringList command {qEnvironmentVariable("LUMARO_PEER"), "node", peers + "chromium_pages.js",
                             peers + "webrtc_call_page.html"};
        command += queries;
        m_process.start(command.first(), command.mid(1));
        m_lines.resize(queries.size());
    }
    ~BrowserPages()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(20000)) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    // Written at once: the test's waits on the screen run no event loop.
    void command(int page, const QString& line)
    {
        m_process.write(QByteArray::number(page) + ' ' + line.toUtf8() + '\n');
        m_process.waitForBytesWritten(10000);
    }

    QList<QJsonObject> events(int page, const QString& name)
    {
        read();
        QList<QJsonObject> out;
        for (const QByteArray& line : m_lines.value(page))
            if (line.startsWith("EVENT ")) {
                const QJsonObject event = QJsonDocument::fromJson(line.mid(6)).object();
                if (event.value("event").toString() == name)
                    out << event;
            }
        return out;
    }
    bool message(int page, const char* subject)
    {
        for (const QJsonObject& event : events(page, QStringLiteral("message")))
            if (event.value("subject").toString() == QLatin1String(subject))
                return true;
        return false;
    }
    bool printed(int page, const QByteArray& text)
    {
        read();
        return m_lines.value(page).contains(text);
    }
    std::string output()
    {
        read();
        return (m_all + QString::fromUtf8(m_process.readAllStandardError())).toStdString();
    }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        int end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            m_all += QString::fromUtf8(line.left(400)) + '\n';
            const int space = line.indexOf(' ');
            bool ok = false;
            const int page = line.left(space).toInt(&ok);
            if (ok && page >= 0 && page < m_lines.size())
                m_lines[page] << line.mid(space + 1);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QString m_all;
    QVector<QList<QByteArray>> m_lines;
};

class SplitViewProgramTest : public ProgramTest
{
protected:
    // The whole screen as x11grab sees it, kept in the data folder.
    QImage grab(const QString& name) { return grabArea(name, QRect(0, 0, 1920, 1080)); }

    // One area of the screen as x11grab sees it.
    QImage grabArea(const QString& name, const QRect& area)
    {
        m_lastShot = m_data->filePath(name + QStringLiteral(".png"));
        QProcess grab;
        grab.start(QStringLiteral("ffmpeg"),
                   {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                    QStringLiteral("%1x%2").arg(area.width()).arg(area.height()), "-i",
                    QStringLiteral("%1+%2,%3").arg(qEnvironmentVariable("DISPLAY")).arg(area.x()).arg(area.y()),
                    "-frames:v", "1", m_lastShot});
        if (!grab.waitForFinished(30000) || grab.exitCode() != 0)
            return {};
        return QImage(m_lastShot).convertToFormat(QImage::Format_RGB32);
    }

    // Records one area at five pictures a second, runs `during` once the first
    // picture is in, and reads the pictures as they come until one makes
    // `seen` hold, against the first, or the time is up.
    bool watchArea(const QString& name, const QRect& area, int timeoutMs, const std::function<void()>& during,
                   const std::function<bool(const QImage& first, const QImage& picture)>& seen)
    {
        const auto picture = [&](int i) {
            return m_data->filePath(QStringLiteral("%1-%2.png").arg(name).arg(i, 3, 10, QLatin1Char('0')));
        };
        QProcess record;
        record.start(QStringLiteral("ffmpeg"),
                     {"-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "5", "-video_size",
                      QStringLiteral("%1x%2").arg(area.width()).arg(area.height()), "-i",
                      QStringLiteral("%1+%2,%3").arg(qEnvironmentVariable("DISPLAY")).arg(area.x()).arg(area.y()),
                      "-t", QString::number(timeoutMs / 1000), m_data->filePath(name + QStringLiteral("-%03d.png"))});
        // A picture is whole once the next one is begun or the recording has ended.
        int next = 1;
        const auto whole = [&] { return QFile::exists(picture(next + 1)) || record.state() == QProcess::NotRunning; };
        QImage first;
        bool found = false;
        bool started = false;
        waitFor([&] {
            while (!found && whole()) {
                const QImage image = QImage(picture(next)).convertToFormat(QImage::Format_RGB32);
                if (image.isNull())
                    return true;
                ++next;
                if (first.isNull()) {
                    first = image;
                    continue;
                }
                found = seen(first, image);
            }
            if (!first.isNull() && !started) {
                started = true;
                during();
            }
            return found;
        }, timeoutMs + 30000);
        m_lastShot = picture(next - 1);
        record.kill();
        record.waitForFinished();
        return found;
    }

    // ui_shot's probes ("x,y,#rrggbb,tolerance;...") on the last grab.
    bool probe(const QString& probes) { return probeShot(m_lastShot, probes, &m_probeOutput); }

    // Grabs until the probes hold.
    bool shows(const QString& name, const QString& probes, int timeoutMs = kShownMs)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            if (!grab(name).isNull() && probe(probes))
                return true;
            QThread::msleep(500);
        } while (clock.elapsed() < timeoutMs);
        return false;
    }

    QString m_lastShot;
    QString m_probeOutput;
};

QString at(const QPoint& point, const QColor& colour, int tolerance)
{
    return QStringLiteral("%1,%2,%3,%4").arg(point.x()).arg(point.y()).arg(colour.name()).arg(tolerance);
}

// The centre of the first button of one of the colours, top to bottom and
// left to right within `area`: a run at least 80 wide and at most `maxHeight`
// high, so the empty place's drawing of the grid in the same colour is passed over.
QPoint findButton(const QImage& image, const QRect& area, const QList<QColor>& colours, int maxHeight = 45)
{
    const auto matches = [&](int x, int y) {
        const QColor seen = image.pixelColor(x, y);
        return std::any_of(colours.begin(), colours.end(), [&](const QColor& c) { return nearColour(seen, c, 14); });
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!matches(x, y))
                continue;
            int end = x;
            while (end <= area.right() && matches(end, y))
                ++end;
            if (end - x >= 80) {
                const int middle = (x + end) / 2;
                int bottom = y;
                while (bottom < image.height() && matches(middle, bottom))
                    ++bottom;
                if (bottom - y <= maxHeight)
                    return {middle, (y + bottom) / 2};
                // The drawing: go on below it.
                y = bottom;
                break;
            }
            x = end;
        }
    }
    return {};
}

// Pixels of `area` whose every channel is at least `floor`: drawn text on a
// dark ground. White text's at 215; the notice's light grey, thin and
// smoothed, at 150.
int lightPixels(const QImage& image, const QRect& area, int floor = 215)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::min({c.red(), c.green(), c.blue()}) >= floor)
                ++count;
        }
    return count;
}

void click(const QPoint& point)
{
    testing_tools::runTool(QStringLiteral("xdotool"),
                           {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
    QThread::msleep(500);
    testing_tools::runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(300);
    testing_tools::runTool(QStringLiteral("xdotool"),
                           {QStringLiteral("mousemove"), QString::number(kRest.x()), QString::number(kRest.y())});
}

TEST_F(SplitViewProgramTest, FourPagesShareTheGridMaximizedRestoredMutedAndLeaving)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("LUMARO_PEER")) << "runs inside the avahi rig";
    network_tools::CheckServer check;
    check.start();
    writeLocalMeetingConfiguration(check.url());
    writeUserSettings("moderatorMode=true\n");
    // As the startup test's presenter: softpipe compiles no shaders under the
    // slow unwinder.
    m_extraEnv.insert(QStringLiteral("GALLIUM_DRIVER"), QStringLiteral("softpipe"));

    auto run = start(LUMARO_PROGRAM);
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: Home"), 1, kMeetingReadyMs)) << allLogs().toStdString();
    const QString meetingId = advertisedMeetingId();
    ASSERT_FALSE(meetingId.isEmpty()) << allLogs().toStdString();

    QStringList queries;
    for (const Page& page : kPages) {
        QUrlQuery query = localJoinQuery(page.uid, meetingId);
        query.addQueryItem("background", page.colour.name());
        queries << query.toString(QUrl::FullyEncoded);
    }
    BrowserPages pages(queries);

    // Four join one after the other, so the lists hold them in that order;
    // the fifth joins once the grid is full.
    const auto join = [&](int i) {
        if (!waitFor([&] { return !pages.events(i, "registered").isEmpty(); }, 180000))
            return false;
        pages.command(i, "connect");
        if (!waitFor([&] { return pages.message(i, "connected_to_marquel"); }, 60000))
            return false;
        pages.command(i, "call-up");
        return waitFor([&] { return !pages.events(i, "channel-open").isEmpty(); }, 90000);
    };
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(join(i)) << i << pages.output() << allLogs().toStdString();

    // The home panel's way into the grid, below the attendee list.
    QThread::msleep(2000);
    QImage home = grab(QStringLiteral("home"));
    ASSERT_FALSE(home.isNull());
    click(QPoint(1920 - 150 - 230, 787));
    ASSERT_TRUE(waitForLog(QStringLiteral("States.state: SplitViewInvite"), 1, kShownMs)) << allLogs().toStdString();

    // Each invited page shares its screen once the receiver asks. The next
    // Invite button is the first one left on the screen: on the invite page,
    // in the empty place beside the first page, and with four places in the
    // fourth; with two places full, the third page is invited from its panel,
    // opened from its row in the bottom bar's box.
    const QRect grid(0, 0, 1920, kGridBottom);
    const auto pressFirst = [&](const QString& name, const QRect& area, int maxHeight) {
        // Pressed once two looks in a row find it in one place: a panel still
        // sliding in on a busy machine would take the press elsewhere.
        QPoint button;
        QPoint before;
        const bool found = waitFor([&] {
            before = button;
            button = findButton(grab(name), area, {kPrimaryVanilla, kPrimaryLumaro}, maxHeight);
            return !button.isNull() && button == before;
        }, kShownMs);
        if (found)
            click(button);
        // The next view drawn before the next look.
        QThread::msleep(3000);
        return found;
    };
    // The box rises from the bar's Invite button at the right; the panel is
    // in the middle of the screen. Each is looked for only where it opens, so
    // a press that opened nothing is not taken for the next one.
    const QRect box(960, 0, 960, kGridBottom);
    const QRect panel(960 - 250, 0, 500, kGridBottom);
    for (int i = 0; i < 4; ++i) {
        if (i == 2) {
            ASSERT_TRUE(pressFirst(QStringLiteral("bar"), kBar, 80)) << "no Invite in the bar: " << m_lastShot.toStdString();
            ASSERT_TRUE(pressFirst(QStringLiteral("box"), box, 45)) << "no box: " << m_lastShot.toStdString();
            ASSERT_TRUE(pressFirst(QStringLiteral("sessionpanel"), panel, 80))
                << "no session panel: " << m_lastShot.toStdString();
        } else {
            ASSERT_TRUE(pressFirst(QStringLiteral("invite%1").arg(i), grid, 45))
                << "no Invite button for page " << i << " in " << m_lastShot.toStdString();
        }
        ASSERT_TRUE(waitFor([&] { return pages.message(i, "presentation"); }, kShownMs))
            << i << " after " << m_lastShot.toStdString() << pages.output() << allLogs().toStdString();
        pages.command(i, "add-screen");
        ASSERT_TRUE(shows(QStringLiteral("slot%1").arg(i), at(kSlotCentre[i], kPages[i].colour, 40)))
            << "slot " << i << ": " << m_probeOutput.toStdString() << pages.output() << allLogs().toStdString();
    }
    QString four;
    for (int i = 0; i < 4; ++i)
        four += at(kSlotCentre[i], kPages[i].colour, 40) + QLatin1Char(';');
    EXPECT_TRUE(shows(QStringLiteral("four"), four)) << m_probeOutput.toStdString();
    EXPECT_TRUE(allLogs().contains(QStringLiteral("States.state: SplitViewForFour"))) << allLogs().toStdString();

    // Maximized, the lower left page fills the panel; restored, the four are back.
    click(kMaximizeSlot2);
    EXPECT_TRUE(shows(QStringLiteral("maximized"),
                      at({960, 540}, kPages[2].colour, 40) + ';' + at({480, 300}, kPages[2].colour, 40) + ';'
                          + at({1440, 800}, kPages[2].colour, 40)))
        << m_probeOutput.toStdString() << allLogs().toStdString();
    click(kRestore);
    EXPECT_TRUE(shows(QStringLiteral("restored"), four)) << m_probeOutput.toStdString() << allLogs().toStdString();

    // The fifth page is listed, but the full grid takes no one more.
    ASSERT_TRUE(join(4)) << pages.output() << allLogs().toStdString();
    QThread::msleep(2000);
    const QPoint barInvite = findButton(grab(QStringLiteral("bar")), kBar, {kPrimaryVanilla, kPrimaryLumaro}, 80);
    ASSERT_FALSE(barInvite.isNull()) << m_lastShot.toStdString();
    click(barInvite);
    bool fullList = waitFor([&] {
        const QImage box = grab(QStringLiteral("invitebox"));
        return !findButton(box, QRect(0, 0, 1920, kGridBottom), {kDisabledButton}).isNull()
            && findButton(box, QRect(0, 0, 1920, kGridBottom), {kPrimaryVanilla, kPrimaryLumaro}).isNull();
    }, kShownMs);
    EXPECT_TRUE(fullList) << "no disabled Invite alone in " << m_lastShot.toStdString();
    click(barInvite);
    EXPECT_TRUE(waitFor([&] {
        return findButton(grab(QStringLiteral("boxclosed")), grid, {kDisabledButton}).isNull();
    }, kShownMs)) << "the box stays open: " << m_lastShot.toStdString();

    // A page whose screen goes off: its place shows its name and the waiting
    // text on the place's own ground, the picture gone.
    pages.command(1, QStringLiteral("signal {\"subject\":\"mute-screen\",\"to\":\"admin-receiver\",\"body\":"
                                    "{\"uid\":\"%1\",\"mute\":true}}").arg(kPages[1].uid));
    const QColor black1(0x1f, 0x23, 0x33);
    const QPoint slot1 = kSlotCentre[1];
    EXPECT_TRUE(shows(QStringLiteral("muted"), at(slot1 + QPoint(-380, -200), black1, 12) + ';'
                                                    + at(slot1 + QPoint(380, 200), black1, 12)))
        << m_probeOutput.toStdString() << allLogs().toStdString();
    const QImage muted = grab(QStringLiteral("muted-text"));
    EXPECT_GT(lightPixels(muted, QRect(slot1.x() - 400, slot1.y() - 120, 800, 240)), 200) << m_lastShot.toStdString();
    EXPECT_TRUE(probe(at(kSlotCentre[0], kPages[0].colour, 40) + ';' + at(kSlotCentre[3], kPages[3].colour, 40)))
        << m_probeOutput.toStdString();

    // A page that closes: the notice at the top, and its place empties. The
    // notice shows for 3 s, less than one look takes on a busy machine, so its
    // band is recorded from before the page closes.
    const QRect noticeBand(660, 60, 600, 32);
    const QRect band(QPoint(), noticeBand.size());
    const bool notice = watchArea(
        QStringLiteral("closing"), noticeBand, kClosedPageMs, [&] { pages.command(3, "close-page"); },
        [&](const QImage& first, const QImage& picture) {
            return lightPixels(picture, band, 150) > lightPixels(first, band, 150) + 100;
        });
    EXPECT_TRUE(notice) << "no notice up to " << m_lastShot.toStdString() << pages.output() << allLogs().toStdString();
    // The empty place offers the fifth page.
    const QRect place3(kSlotCentre[3].x() - 479, kSlotCentre[3].y() - 245, 958, 490);
    EXPECT_TRUE(waitFor([&] {
        return !findButton(grab(QStringLiteral("left")), place3, {kPrimaryVanilla, kPrimaryLumaro}).isNull();
    }, kShownMs)) << "no Invite in the emptied place: " << m_lastShot.toStdString();
    EXPECT_FALSE(probe(at(kSlotCentre[3] + QPoint(-380, -200), kPages[3].colour, 60))) << "the page's picture stays";

    run->terminate();
    ASSERT_TRUE(run->waitForFinished(kProgramStopMs)) << allLogs().toStdString();
}

} // namespace
