// A tour of the real program's interface as a person would take it, driven by
// the elements' accessible names: web clients that join and present, the
// shortcuts' overlays, the whiteboard, and the shared media and settings.
// Each step leaves a picture and the accessible tree in <build>/ui-tour/<tour>/.
#include "airplaypeer.h"
#include "avahipeer.h"
#include "desktoppage.h"
#include "systemca.h"
#include "tourfixture.h"
#include "updateserver.h"

#include <gtest/gtest.h>

#include <iostream>

#include <QColor>
#include <QTemporaryDir>
#include <QUuid>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace tour;

namespace {

// The sources' solid colours, greys of their own: a grey keeps its value
// through any colour matrix a video path may pick, so a tight probe holds.
const QColor kFirstCanvas(0xb4, 0xb4, 0xb4);
const QColor kSecondCanvas(0x78, 0x78, 0x78);
const QColor kThirdCanvas(0x3c, 0x3c, 0x3c);
const QColor kAirplayPicture(0xd2, 0xd2, 0xd2);
// The shared page's background.
const QColor kWebPage(0x96, 0x96, 0x96);
// The uploaded clip's picture.
const QColor kClip(0x5a, 0x5a, 0x5a);
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
// The rig side's second address, which AirPlay takes.
constexpr char kAirplayAddress[] = "10.213.0.5";
// The lock dialog's PIN, which no accessible name may hold.
const QString kLockPin = QStringLiteral("4826");
// Where the peer side serves the shared page.
constexpr int kWebPort = 8080;
// The update service's client token key.
const QString kUpdateKey = QStringLiteral("T0ur#lumaro-2026");

void keys(const QString& combination)
{
    testing_tools::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), combination});
}

class UiTour : public TourTest
{
protected:
    std::unique_ptr<ChromiumPeer> joinPage(const QString& uid, const QColor& canvas)
    {
        return joinDesktopPage(m_meetingId, uid, kScreenWidth, kScreenHeight, canvas);
    }

    // Start-up to the empty home panel, with the one element looked up both
    // ways: over AT-SPI and through the hook, the same rectangle. With
    // `offersUpdate`, the splash gives way to the update's offer, declined.
    void startToHome(const QByteArray& settings, const QList<QPair<QString, QString>>& configuration = {},
                     bool offersUpdate = false)
    {
        m_check.start();
        writeTourConfiguration(m_check.url(), configuration);
        writeUserSettings(settings);
        m_program = start(LUMARO_PROGRAM);
        ASSERT_TRUE(waitForState(QStringLiteral("Welcome"), kMeetingReadyMs)) << allLogs().toStdString();
        picture(QStringLiteral("01-start"), QStringLiteral("Welcome"));
        // The splash offers the update only if the server's answer is in within
        // its 2 s; a machine too busy for that goes on to the meeting.
        const bool offered = offersUpdate
            && nextOf({QStringLiteral("Update"), QStringLiteral("Loading")}, kMeetingReadyMs) == QLatin1String("Update");
        if (offered) {
            ASSERT_TRUE(waitForState(QStringLiteral("Update"), kMeetingReadyMs)) << allLogs().toStdString();
            picture(QStringLiteral("01-update"), QStringLiteral("Update"));
            // Declined before its count-down of 30 s takes the same way out.
            click(QStringLiteral("UpdateNotNow"));
        } else if (offersUpdate) {
            std::cout << "[ NOTE     ] the update's answer came after the splash's 2 s: no offer at start-up" << std::endl;
        }
        ASSERT_TRUE(waitForState(QStringLiteral("Loading"), kMeetingReadyMs)) << allLogs().toStdString();
        ASSERT_TRUE(waitForState(QStringLiteral("Home"), kMeetingReadyMs)) << allLogs().toStdString();
        find(QStringLiteral("pnlLeftBar"));
        picture(QStringLiteral("02-empty"), QStringLiteral("Home"));

        const QStringList rects = bothRects(QStringLiteral("pnlLeftBar"));
        ASSERT_EQ(rects.size(), 2) << rects.join('/').toStdString();
        EXPECT_NE(rects[0], QStringLiteral("none")) << "AT-SPI does not show the left bar";
        EXPECT_EQ(rects[0], rects[1]) << "AT-SPI and the hook disagree on the left bar";

        m_meetingId = advertisedMeetingId(QLatin1String(kAirplayAddress));
        ASSERT_FALSE(m_meetingId.isEmpty()) << allLogs().toStdString();
    }

    // A button of the left bar, which full-screen views hide until their
    // collapse button shows it.
    void leftBar(const QString& button)
    {
        bool shown = false;
        driver({QStringLiteral("shows"), QStringLiteral("pnlLeftBar")}, &shown);
        if (!shown) {
            // The web view's bar has a button of its own for it.
            bool collapse = false;
            driver({QStringLiteral("shows"), QStringLiteral("btnCollapse")}, &collapse);
            click(collapse ? QStringLiteral("btnCollapse") : QStringLiteral("WebFullscreen"));
            // Sliding in: on a busy machine, later than the press.
            EXPECT_FALSE(find(QStringLiteral("pnlLeftBar")).isNull());
        }
        click(button);
    }

    // The grid's invite box opened from its bar, its first Invite taken.
    void inviteNext()
    {
        bool shown = false;
        driver({QStringLiteral("shows"), QStringLiteral("splitViewAddAttendeeButton*")}, &shown);
        if (!shown)
            click(QStringLiteral("splitViewInviteBoxButton"));
        click(QStringLiteral("splitViewAddAttendeeButton*"));
    }

    // The close request, its question accepted, the program's own end.
    void closeAndExit()
    {
        m_program->waitForFinished(kShownMs);
        const QString errors = QString::fromLocal8Bit(m_program->readAllStandardError());
        EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_program->exitCode(), 0) << errors.toStdString() << allLogs().toStdString();
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            EXPECT_FALSE(errors.contains(QLatin1String(report))) << errors.toStdString();
    }

    // The exit asks first while pages are connected; accepted, the meeting closes.
    void acceptTheQuestion(const QString& step)
    {
        ASSERT_FALSE(find(QStringLiteral("pnlModalDialog")).isNull());
        picture(step, QStringLiteral("Home"));
        click(QStringLiteral("btnModalDialog[YN]*"));
        ASSERT_TRUE(waitForState(QStringLiteral("Closing"))) << allLogs().toStdString();
    }

    network_tools::CheckServer m_check;
    std::unique_ptr<QProcess> m_program;
    QString m_meetingId;
};

TEST_F(UiTour, Present)
{
    qputenv("PELORUS_STATE_DIR", m_data->filePath(QStringLiteral("pelorus")).toUtf8());
    // The update service on the peer side offers an optional version on the
    // beta channel; the program trusts its CA through the system's folder.
    QTemporaryDir updates;
    ASSERT_TRUE(updates.isValid());
    UpdateServer update(updates.path(), kUpdateKey, qEnvironmentVariable("LUMARO_PEER"),
                        qEnvironmentVariable("LUMARO_PEER_ADDR"), {QStringLiteral("--channel"), QStringLiteral("beta")});
    ASSERT_GT(update.port(), 0);
    const QJsonObject offer {{"downloadUrl", update.url(QStringLiteral("/pkg/refuse/none.run"))},
                             {"downloadSize", 1000000}, {"md5Sum", QStringLiteral("0").repeated(32)},
                             {"appVersionCode", 123}, {"appVersionTag", "2.26.0"}, {"updateMethod", "installer"},
                             {"releaseNotes", "Fixes"}, {"forced", false}};
    update.setInfo(200, QJsonDocument(offer).toJson(QJsonDocument::Compact));
    SystemCaFolder trust(update.caFile());
    ASSERT_TRUE(trust.mounted()) << trust.error().toStdString();
    // AirPlay needs the receiver's name, which a fresh installation lacks.
    startToHome("hostname=Lumaro Room\nmoderatorMode=true\nwhiteboard=true\nfloatingID=true\n",
                {{QStringLiteral("rest/updatehost"), update.base()}, {QStringLiteral("rest/clienttokenkey"), kUpdateKey}},
                true);
    ASSERT_FALSE(HasFailure());

    // The whiteboard, and a pen stroke across its middle.
    leftBar(QStringLiteral("btnLeftBarWhiteboard"));
    ASSERT_TRUE(waitForState(QStringLiteral("WhiteBoard"))) << allLogs().toStdString();
    picture(QStringLiteral("03-board"), QStringLiteral("WhiteBoard"));
    // The board may take a first drag before its pen is ready: a few tries.
    QString missed;
    bool stroked = false;
    for (int attempt = 0; attempt < 3 && !stroked; ++attempt) {
        QThread::msleep(2000);
        const QStringList path = driver({QStringLiteral("stroke"), QStringLiteral("pnlWhiteBoardArea")}).split(' ');
        ASSERT_EQ(path.size(), 4);
        const QPoint middle((path[0].toInt() + path[2].toInt()) / 2, path[1].toInt());
        stroked = probeUntil(QStringLiteral("03-stroke"), QStringLiteral("WhiteBoard"), probeAt(middle, Qt::black),
                             &missed, 30000);
    }
    EXPECT_TRUE(stroked) << missed.toStdString();

    leftBar(QStringLiteral("btnLeftBarHome"));
    ASSERT_TRUE(waitForState(QStringLiteral("Home"))) << allLogs().toStdString();
    picture(QStringLiteral("03-back"), QStringLiteral("Home"));

    // Two pages join: two rows.
    auto first = joinPage(QStringLiteral("tour-first"), kFirstCanvas);
    auto second = joinPage(QStringLiteral("tour-second"), kSecondCanvas);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(find(QStringLiteral("rowConnectedAttendee2/*")).isNull());
    picture(QStringLiteral("03-rows"), QStringLiteral("Home"));

    // A double click on the first row makes it presenter; its screen shows.
    doubleClick(QStringLiteral("rowConnectedAttendee1/*"));
    ASSERT_TRUE(waitForState(QStringLiteral("Presenter"))) << allLogs().toStdString();
    first->command("add-screen");
    EXPECT_TRUE(probeUntil(QStringLiteral("04-first"), QStringLiteral("Presenter"),
                           probeAt(QPoint(960, 540), kFirstCanvas), &missed))
        << missed.toStdString();

    // The statistics and the frame rates over the picture.
    keys(QStringLiteral("ctrl+shift+s"));
    picture(QStringLiteral("05-stats"), QStringLiteral("Presenter"));
    keys(QStringLiteral("ctrl+shift+s"));
    keys(QStringLiteral("ctrl+shift+f"));
    picture(QStringLiteral("06-fps"), QStringLiteral("Presenter"));
    keys(QStringLiteral("ctrl+shift+f"));

    // An AirPlay sender joins the home panel's list.
    leftBar(QStringLiteral("btnLeftBarHome"));
    ASSERT_TRUE(waitForState(QStringLiteral("Home"))) << allLogs().toStdString();
    // No longer presenter, the page stops sharing as a client does: a call
    // that still sends its screen holds every later presenter change back.
    first->command("remove-track");
    avahi_peer::Service service;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const avahi_peer::Service& found : avahi_peer::browse(QStringLiteral("_airplay._tcp")))
                if (found.address == QLatin1String(kAirplayAddress))
                    service = found;
            return service.port > 0;
        },
        kShownMs))
        << allLogs().toStdString();
    auto media = castingtest::MakeSenderMedia(QStringLiteral("color=c=") + kAirplayPicture.name().mid(1)
                                              + QStringLiteral(":size=640x360:rate=30"));
    ASSERT_TRUE(media);
    castingtest::Sender sender(media->path(), service.port, QStringLiteral("Phone"),
                               QStringLiteral("aa:bb:cc:dd:ee:77"), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(sender.says(QStringLiteral("streaming=1"), 60000)) << sender.output.toStdString();
    ASSERT_FALSE(find(QStringLiteral("rowConnectedAttendee3/*")).isNull()) << sender.output.toStdString();
    picture(QStringLiteral("07-airplay-row"), QStringLiteral("Home"));
    // A double click on its row makes it presenter; its picture shows.
    doubleClick(QStringLiteral("rowConnectedAttendee3/*"));
    ASSERT_TRUE(waitForState(QStringLiteral("Presenter"))) << allLogs().toStdString();
    EXPECT_TRUE(probeUntil(QStringLiteral("08-airplay"), QStringLiteral("Presenter"),
                           probeAt(QPoint(960, 540), kAirplayPicture), &missed))
        << missed.toStdString() << sender.output.toStdString();
    leftBar(QStringLiteral("btnLeftBarHome"));
    ASSERT_TRUE(waitForState(QStringLiteral("Home"))) << allLogs().toStdString();
    sender.leave();

    // The grid from the home panel's slot: its invite page, then two invited
    // pages side by side, each sharing once invited.
    click(QStringLiteral("btnSplitViewSlot"));
    ASSERT_TRUE(waitForState(QStringLiteral("SplitViewInvite"))) << allLogs().toStdString();
    picture(QStringLiteral("12-grid"), QStringLiteral("SplitViewInvite"));
    click(QStringLiteral("splitViewAddAttendeeButton*"));
    ASSERT_TRUE(waitForState(QStringLiteral("SplitViewForTwo"))) << allLogs().toStdString();
    // The first page shares again, now that it is invited.
    first->command("add-screen");
    inviteNext();
    second->command("add-screen");
    const QPoint slot0 = find(QStringLiteral("pnlSplitViewSlot0")).center();
    const QPoint slot1 = find(QStringLiteral("pnlSplitViewSlot1")).center();
    EXPECT_TRUE(probeUntil(QStringLiteral("13-two"), QStringLiteral("SplitViewForTwo"),
                           probeAt(slot0, kFirstCanvas) + ';' + probeAt(slot1, kSecondCanvas), &missed))
        << missed.toStdString();

    // A third page joins while the grid is full of two. With no place empty,
    // it is invited from the bar's box: its row there opens its panel, whose
    // own Invite puts it into the grid of four.
    auto third = joinPage(QStringLiteral("tour-third"), kThirdCanvas);
    ASSERT_FALSE(HasFailure());
    inviteNext();
    // The panel is the third page's, not another row's of the box.
    ASSERT_FALSE(find(QStringLiteral("txtSessionPanelName|tour-third page")).isNull());
    picture(QStringLiteral("14-panel"), QStringLiteral("SplitViewForTwo"));
    click(QStringLiteral("AttendeeInviteToPresent"));
    ASSERT_TRUE(waitForState(QStringLiteral("SplitViewForFour"))) << allLogs().toStdString();
    ASSERT_TRUE(waitFor([&] { return pageHasMessage(*third, "presentation"); }, kShownMs))
        << third->output().toStdString();
    third->command("add-screen");
    QStringList probes;
    const QColor colours[3] = {kFirstCanvas, kSecondCanvas, kThirdCanvas};
    for (int i = 0; i < 3; ++i)
        probes << probeAt(find(QStringLiteral("pnlSplitViewSlot%1").arg(i)).center(), colours[i]);
    EXPECT_TRUE(probeUntil(QStringLiteral("14-four"), QStringLiteral("SplitViewForFour"), probes.join(';'), &missed))
        << missed.toStdString();

    // The first place maximized, then restored.
    driver({QStringLiteral("hover"), QStringLiteral("pnlSplitViewSlot0")});
    click(QStringLiteral("SplitViewPresenterMinMax"));
    ASSERT_TRUE(waitForState(QStringLiteral("SplitViewMaximized"))) << allLogs().toStdString();
    EXPECT_TRUE(probeUntil(QStringLiteral("15-maximized"), QStringLiteral("SplitViewMaximized"),
                           probeAt(QPoint(960, 540), kFirstCanvas), &missed))
        << missed.toStdString();
    driver({QStringLiteral("hover"), QStringLiteral("pnlSplitViewMaximized")});
    click(QStringLiteral("SplitViewPresenterMinMax"));
    ASSERT_TRUE(waitForState(QStringLiteral("SplitViewForFour"))) << allLogs().toStdString();
    picture(QStringLiteral("16-restored"), QStringLiteral("SplitViewForFour"));

    // Leaving the grid asks first.
    click(QStringLiteral("ExitSplitViewButton"));
    ASSERT_FALSE(find(QStringLiteral("pnlModalDialog")).isNull());
    picture(QStringLiteral("17-exit"), QStringLiteral("SplitViewForFour"));
    click(QStringLiteral("btnModalDialog[YN]*"));
    ASSERT_TRUE(waitForState(QStringLiteral("Home"))) << allLogs().toStdString();
    picture(QStringLiteral("18-home"), QStringLiteral("Home"));

    // The home panel's Exit.
    click(QStringLiteral("ExitButton"));
    acceptTheQuestion(QStringLiteral("19-exit"));
    picture(QStringLiteral("20-closing"), QStringLiteral("Closing"));
    closeAndExit();
    checkTheRun();
}

// The shared items and the settings: a page's uploaded clip plays in the
// video view and its link opens in the web view, the session panel, the
// settings window's tabs with the lock page and its dialog, and the close
// request's question accepted.
TEST_F(UiTour, MediaSettings)
{
    // The page's clip: ten seconds of one grey, a few kilobytes.
    QTemporaryDir clips;
    const QString clipPath = clips.filePath(QStringLiteral("grey.mp4"));
    testing_tools::runTool(QStringLiteral("ffmpeg"),
                           {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("color=c=0x%1:size=640x360:rate=10").arg(kClip.name().mid(1)), "-t", "10",
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", clipPath});
    QFile clipFile(clipPath);
    ASSERT_TRUE(clipFile.open(QIODevice::ReadOnly));
    const QByteArray clip = clipFile.readAll();
    ASSERT_FALSE(clip.isEmpty());

    // The floating identifier reads off in moderator mode, so this run goes
    // without it; the page's files are taken.
    startToHome("whiteboard=true\nfloatingID=true\nfile-sharing=true\n");
    ASSERT_FALSE(HasFailure());

    // The home panel's minimize button gives way to the floating window, whose
    // button brings the main window back.
    click(QStringLiteral("btnMinimize"));
    ASSERT_FALSE(find(QStringLiteral("btnFloatingWindowMaximize")).isNull());
    picture(QStringLiteral("00-floating"), QStringLiteral("Home"));
    click(QStringLiteral("btnFloatingWindowMaximize"));
    ASSERT_FALSE(find(QStringLiteral("btnMinimize")).isNull());

    // The page's server on the peer side, a LAN address as a phone's would be.
    QTemporaryDir site;
    {
        QFile page(site.filePath(QStringLiteral("index.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<!doctype html><html><body style=\"margin:0;background:" + kWebPage.name().toLatin1()
                   + "\"></body></html>\n");
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(qEnvironmentVariable("LUMARO_PEER"),
                 {QStringLiteral("/usr/bin/python3"), QStringLiteral("-m"), QStringLiteral("http.server"),
                  QStringLiteral("--bind"), qEnvironmentVariable("LUMARO_PEER_ADDR"), QString::number(kWebPort),
                  QStringLiteral("--directory"), site.path()});
    ASSERT_TRUE(server.waitForStarted(10000));

    auto page = joinPage(QStringLiteral("tour-media"), kFirstCanvas);
    ASSERT_FALSE(HasFailure());

    // The clip announced, offered, taken and sent over the page's data channel.
    const QString clipId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject video {{"subject", "addMedia"}, {"id", QStringLiteral("tour-clip")}, {"to", "admin-receiver"},
                             {"media", QJsonObject {{"id", clipId}, {"type", 1}, {"name", "grey.mp4"},
                                                    {"fileSize", double(clip.size())}, {"owner", "tour-media page"},
                                                    {"ownerId", "tour-media"}}}};
    page->command("signal " + QString::fromUtf8(QJsonDocument(video).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(waitFor([&] { return pageHasMessage(*page, "mediaAdded"); }, kShownMs)) << page->output().toStdString();
    page->command("offer-file " + clipId);
    ASSERT_TRUE(waitFor([&] { return pageHasMessage(*page, "accept-file"); }, kShownMs)) << page->output().toStdString();
    page->command(QStringLiteral("upload-bytes %1 grey.mp4 %2").arg(clipId, QString::fromLatin1(clip.toBase64())));
    ASSERT_TRUE(waitFor([&] { return !page->events("uploaded").isEmpty(); }, kShownMs)) << page->output().toStdString();

    const QString url = QStringLiteral("http://%1:%2/index.html").arg(qEnvironmentVariable("LUMARO_PEER_ADDR")).arg(kWebPort);
    const QString mediaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject link {{"subject", "addMedia"}, {"id", QStringLiteral("tour-link")}, {"to", "admin-receiver"},
                            {"media", QJsonObject {{"id", mediaId}, {"type", 3}, {"name", url}, {"url", url},
                                                   {"owner", "tour-media page"}, {"ownerId", "tour-media"}}}};
    page->command("signal " + QString::fromUtf8(QJsonDocument(link).toJson(QJsonDocument::Compact)));

    // The shared items panel, on its videos: the clip, once whole, plays in
    // the video view (its picture fills the screen; the middle holds the
    // play overlay once it ends).
    click(QStringLiteral("btnLeftBarSharedItems"));
    ASSERT_FALSE(find(QStringLiteral("pnlSharedItems")).isNull());
    picture(QStringLiteral("01-shared"), QStringLiteral("Home"));
    click(QStringLiteral("lnkSharedItemsVideos"));
    ASSERT_FALSE(find(QStringLiteral("pnlSharedItemVideos1Play")).isNull());
    picture(QStringLiteral("02-videos"), QStringLiteral("Home"));
    click(QStringLiteral("pnlSharedItemVideos1Play"));
    ASSERT_TRUE(waitForState(QStringLiteral("VideoPlayer"))) << allLogs().toStdString();
    QString missed;
    EXPECT_TRUE(probeUntil(QStringLiteral("03-clip"), QStringLiteral("VideoPlayer"), probeAt(QPoint(960, 300), kClip),
                           &missed))
        << missed.toStdString();
    // The video view's own button brings the left bar back.
    click(QStringLiteral("VideoPlayerFullscreen"));
    // Seen only once it has slid in: a bar still on its way would read as
    // collapsed, and a press on the collapse button would hide it again.
    ASSERT_FALSE(find(QStringLiteral("pnlLeftBar")).isNull());
    leftBar(QStringLiteral("btnLeftBarHome"));
    ASSERT_TRUE(waitForState(QStringLiteral("Home"))) << allLogs().toStdString();
    picture(QStringLiteral("03-home"), QStringLiteral("Home"));

    // The panel again, on its links.
    click(QStringLiteral("btnLeftBarSharedItems"));
    ASSERT_FALSE(find(QStringLiteral("pnlSharedItems")).isNull());
    click(QStringLiteral("lnkSharedItemsLinks"));
    ASSERT_FALSE(find(QStringLiteral("pnlSharedItemLinks1")).isNull());
    picture(QStringLiteral("04-links"), QStringLiteral("Home"));

    // The link opens in the web view.
    click(QStringLiteral("pnlSharedItemLinks1Play"));
    ASSERT_TRUE(waitForState(QStringLiteral("WebBrowser"))) << allLogs().toStdString();
    EXPECT_TRUE(probeUntil(QStringLiteral("05-web"), QStringLiteral("WebBrowser"), probeAt(QPoint(960, 600), kWebPage),
                           &missed))
        << missed.toStdString();
    leftBar(QStringLiteral("btnLeftBarHome"));
    ASSERT_TRUE(waitForState(QStringLiteral("Home"))) << allLogs().toStdString();

    // The session panel of the page.
    click(QStringLiteral("rowConnectedAttendee1/*"));
    ASSERT_FALSE(find(QStringLiteral("pnlSessionPanel")).isNull());
    picture(QStringLiteral("06-session"), QStringLiteral("Home"));
    click(QStringLiteral("AttendeeCancel"));

    // The settings window, tab by tab, then the lock page and its dialog.
    click(QStringLiteral("SettingsButton"));
    ASSERT_FALSE(find(QStringLiteral("pnlSettings")).isNull());
    int step = 7;
    for (const char* tab : {"general", "sessionManagement", "display", "audioVideo", "network", "security"}) {
        click(QStringLiteral("btnSettingsTab") + QLatin1String(tab));
        picture(QStringLiteral("%1-settings-%2").arg(step++, 2, 10, QLatin1Char('0')).arg(QLatin1String(tab)),
                QStringLiteral("Home"));
    }
    // The lock page slides in over the tab.
    click(QStringLiteral("sbrLockSettings"));
    QThread::msleep(2000);
    ASSERT_FALSE(find(QStringLiteral("btnEnableLocking")).isNull());
    picture(QStringLiteral("%1-lock").arg(step++, 2, 10, QLatin1Char('0')), QStringLiteral("Home"));
    click(QStringLiteral("btnEnableLocking"));
    ASSERT_FALSE(find(QStringLiteral("pnlLockSettingsDialog")).isNull());
    QThread::msleep(1000);
    for (const QChar digit : kLockPin)
        click(QStringLiteral("btnPinPanel") + digit);
    picture(QStringLiteral("%1-lock-dialog").arg(step++, 2, 10, QLatin1Char('0')), QStringLiteral("Home"));
    bool clean = false;
    const QString held = driver({QStringLiteral("secrets"), kLockPin}, &clean);
    EXPECT_TRUE(clean) << held.toStdString();
    click(QStringLiteral("btnLockSettingsDialogClose"));
    click(QStringLiteral("btnSettingsClose"));

    // The close request asks first, as a page is connected; accepted, the program ends.
    testing_tools::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    acceptTheQuestion(QStringLiteral("%1-close").arg(step++, 2, 10, QLatin1Char('0')));
    picture(QStringLiteral("%1-closing").arg(step++, 2, 10, QLatin1Char('0')), QStringLiteral("Closing"));
    closeAndExit();
    checkTheRun();
    server.kill();
    server.waitForFinished(5000);
}

} // namespace
