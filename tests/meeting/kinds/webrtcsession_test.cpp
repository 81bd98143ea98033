// The WebRTC session without a call: its status path, the factory's choice,
// and received input records against a recording injector (what reaches the
// desktop, from whom, and what is let go when the client stops).
#include "app/core/settingsmanager.h"
#include "app/system/linuxapihelper.h"
#include "logcapture.h"
#include "meeting/datachannelmessage.h"
#include "meeting/kinds/sessionfactory.h"
#include "meeting/kinds/webrtcsession.h"
#include "meeting/sessionsmodel.h"
#include "recordinginjector.h"
#include "whiteboard/penmodel.h"
#include "whiteboard/quivratypes.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using nuvel::DataChannelKeyboardEvent;
using nuvel::DataChannelMouseEvent;
using nuvel::DataChannelPenEvent;
using nuvel::DataChannelWheelEvent;
using nuvel::Session;
using nuvel::WebRTCSession;

namespace {

// The name is the uid plus " laptop", so an assertion on the bare uid cannot pass by picking up
// the name instead.
QJsonObject clientNode(const QString& uid)
{
    return QJsonObject{{"uid", uid}, {"name", uid + " laptop"}, {"deviceType", "webapp"}};
}

// A mouse record carries the button that changed and the mask of buttons held afterwards. The
// position is in the scaled picture's coordinates, which the session maps to the screen.
QByteArray mouse(int button, int buttons, int x, int y, bool accepted = true)
{
    DataChannelMouseEvent record;
    record.accepted = accepted;
    record.button = button;
    record.buttons = buttons;
    record.x = x;
    record.y = y;
    return nuvel::encodeDataChannelRecord(record);
}

// Only the vertical angle is filled in, and 120 units make one wheel notch. A positive angle comes
// out as X button 4, a negative one as button 5.
QByteArray wheel(int angleY, int x, int y)
{
    DataChannelWheelEvent record;
    record.accepted = true;
    record.angleDelta = QPoint(0, angleY);
    record.x = x;
    record.y = y;
    return nuvel::encodeDataChannelRecord(record);
}

// Type 1 is a press and type 2 a release. With isUnicode set, the value is a UTF-16 unit, so a
// character beyond 0xffff takes two records; otherwise it is looked up as a Qt key code first.
QByteArray key(int type, unsigned int value, bool isUnicode)
{
    DataChannelKeyboardEvent record;
    record.type = type;
    record.key = value;
    record.isUnicode = isUnicode;
    return nuvel::encodeDataChannelRecord(record);
}

QByteArray pen(int shapeType, std::vector<nuvel::Point> points)
{
    DataChannelPenEvent record;
    record.shapeType = shapeType;
    // The end points must be read before the vector is moved into the record below. An empty
    // stroke gets default points, since front() and back() on an empty vector are undefined.
    record.first = points.empty() ? nuvel::Point {} : points.front();
    record.last = points.empty() ? nuvel::Point {} : points.back();
    record.lineColor = 0xff112233;
    record.lineWidth = 4;
    // The alpha differs from the line colour's, so a decoder that lost alpha or mixed up the two
    // colours would show in the stroke test.
    record.brushColor = 0x80445566;
    record.points = std::move(points);
    return nuvel::encodeDataChannelRecord(record);
}

// Builds the text expected from the injector for one key event. The keysym is hexadecimal without
// prefix or padding, so 0x0101f600 going down reads "key 101f600 down".
QString keyLine(unsigned long keysym, bool down)
{
    return QStringLiteral("key %1 %2").arg(keysym, 0, 16).arg(down ? "down" : "up");
}

// Input rights are the meeting's; here every record of the session may pass.
void allowInput(WebRTCSession& session)
{
    session.setInputGate([](const Session*) { return true; });
}

// Gives each test a presenter whose input passes the gate and an injector that records what would
// reach the desktop. The injector pointer and moderator mode are process-wide, so TearDown resets
// both; it runs before the members are destroyed, so no pointer to a dead injector stays behind.
class WebRTCSessionInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nuvel::SettingsManager::instance()->setModeratorMode(false);
        LinuxAPIHelper::setInputInjector(&injector);
        allowInput(presenter);
        // The screen is exactly twice the scaled size on both axes, so expected positions are
        // simply doubled.
        presenter.setScaledSize(QSize(960, 540));
        presenter.setScreenSize(QSize(1920, 1080));
    }
    void TearDown() override
    {
        LinuxAPIHelper::setInputInjector(nullptr);
        nuvel::SettingsManager::instance()->setModeratorMode(false);
    }

    RecordingInjector injector;
    WebRTCSession presenter {clientNode("presenter")};
};

} // namespace

TEST(WebRTCSessionTest, FactoryMakesOneForEachClientApplicationAndItsNodeSaysConnecting)
{
    for (const char* deviceType : {"desktop", "webapp", "mobile"}) {
        const std::unique_ptr<Session> session(
            nuvel::SessionFactory::instance().createSession(QJsonObject{{"uid", "u"}, {"deviceType", deviceType}}));
        ASSERT_TRUE(qobject_cast<WebRTCSession*>(session.get())) << deviceType;
        EXPECT_EQ(session->jsonNode().value("connection-status").toInt(), 1);
        EXPECT_EQ(session->status(), Session::SessionIdle);
    }
}

// Runs a session through init and close with no call made; the send functions must log a warning
// instead of failing.
TEST(WebRTCSessionTest, WithoutACallUpCloseEndsDisconnectedAndSendingWarns)
{
    LogCapture log;
    WebRTCSession session(clientNode("quiet"));
    // The spy is attached before init() so that the change to Initialized is among the three
    // counted below.
    QSignalSpy status(&session, &Session::statusChanged);
    session.init();
    EXPECT_EQ(session.status(), Session::SessionInitialized);

    session.sendKeyboardTextEvent(QStringLiteral("ab"));
    // Two characters give four warnings, two for each character.
    EXPECT_EQ(log.count("The Call doesn't exist."), 4);
    session.sendFileEvent(QUrl::fromLocalFile("/tmp/x"), QUuid::createUuid().toString());
    EXPECT_TRUE(log.contains("Call is not created."));

    PenModel stroke;
    stroke.setType(QuivraTypes::Pen);
    stroke.addPoint(QPointF(1, 1));
    session.notifyShapeAdded(&stroke, 1.0, 1.0);
    EXPECT_TRUE(log.contains("is not in the Connected state, current state:"));

    session.close();
    EXPECT_EQ(session.status(), Session::SessionDisconnected);
    ASSERT_EQ(status.count(), 3); // Initialized, Disconnecting, Disconnected
    EXPECT_FALSE(log.contains("is not allow"));
}

TEST_F(WebRTCSessionInputTest, PointerRecordsOfThePresenterAreMappedClampedAndFollowTheButtonRule)
{
    struct Case
    {
        QByteArray record;
        QStringList events;
    };
    // The cases share one presenter, so their order matters. A record is a press only when the
    // held mask equals the changed button; any other mask makes it a release, sent without a move
    // and even if that button is already up. Positions double and are then clamped: 5000 becomes
    // 10000, then 1919 or 1079. An angle of 240 is two notches, while the first -60 is only half
    // of one and is kept until the second completes it.
    const Case cases[] = {
        {mouse(0, 0, 100, 51), {"move 200 102"}},
        {mouse(0, 0, 5000, 5000), {"move 1919 1079"}},
        {mouse(1, 1, 10, 10), {"move 20 20", "button 1 down"}},
        {mouse(1, 0, 30, 30), {"button 1 up"}},
        {mouse(1, 3, 40, 40), {"button 1 up"}}, // a left press while the right is held
        {mouse(2, 2, 5, 6), {"move 10 12", "button 3 down"}},
        {mouse(2, 0, 5, 6), {"button 3 up"}},
        {mouse(4, 4, 5, 6), {}},
        {mouse(0, 0, 5, 6, false), {}},
        {wheel(240, 1, 1), {"move 2 2", "button 4 down", "button 4 up", "button 4 down", "button 4 up"}},
        {wheel(-60, 1, 1), {"move 2 2"}},
        {wheel(-60, 1, 1), {"move 2 2", "button 5 down", "button 5 up"}},
    };
    for (const Case& c : cases) {
        injector.events.clear();
        presenter.onDataChannelRawData(c.record);
        EXPECT_EQ(injector.events, c.events) << c.record.toHex().constData();
    }

    injector.events.clear();
    // A thousand notches in one record are cut to 20 clicks, so a single record cannot flood the
    // desktop.
    presenter.onDataChannelRawData(wheel(120 * 1000, 1, 1));
    EXPECT_EQ(injector.events.count("button 4 down"), 20);

    LogCapture log;
    WebRTCSession unsized(clientNode("unsized"));
    allowInput(unsized);
    injector.events.clear();
    // The first record arrives with neither size set, the second with only the scaled size. Both
    // are dropped, the press included, and they share one log line.
    unsized.onDataChannelRawData(mouse(0, 0, 5, 5));
    unsized.setScaledSize(QSize(960, 540)); // the screen size still unset
    unsized.onDataChannelRawData(mouse(1, 1, 5, 5));
    EXPECT_TRUE(injector.events.isEmpty()) << injector.events.join(", ").toStdString();
    EXPECT_EQ(log.count("Pointer records dropped until both sizes are set"), 1);
}

TEST_F(WebRTCSessionInputTest, KeysBecomeKeysymsAndCharactersOnePerCodePoint)
{
    struct Case
    {
        QList<QByteArray> records;
        QStringList events;
    };
    // Key code 65 gives the lower-case keysym. The pair 0xd83d, 0xde00 joins to 0x10000 + 0x3d *
    // 0x400 + 0x200 = 0x1f600, and X11 adds 0x01000000 for such characters. A completed pair
    // leaves nothing pending, so the next low half stands alone; a pending high half is discarded
    // when 'x' follows. The key 'a' goes down twice with no release between, so a repeated press
    // is passed on.
    const Case cases[] = {
        {{key(1, Qt::Key_F5, false), key(2, Qt::Key_F5, false)}, {keyLine(XK_F5, true), keyLine(XK_F5, false)}},
        {{key(1, 65, false)}, {keyLine(XK_a, true)}},
        {{key(1, 0xe9, true)}, {keyLine(XK_eacute, true)}},
        {{key(1, 'a', false)}, {keyLine(XK_a, true)}}, // lower case is not in the table: a character
        {{key(1, 0xd83d, true), key(1, 0xde00, true)}, {keyLine(0x0101f600, true)}},
        {{key(1, 0xde00, true)}, {}}, // a lone low half
        {{key(1, 0xd83d, true), key(1, 'x', true)}, {keyLine('x', true)}}, // a lone high half
        {{key(1, 0x01001103, false), key(2, 0x01001103, false)}, {}}, // AltGr
        {{key(3, 'a', true)}, {}},
    };
    for (const Case& c : cases) {
        injector.events.clear();
        for (const QByteArray& record : c.records)
            presenter.onDataChannelRawData(record);
        EXPECT_EQ(injector.events, c.events) << c.records.first().toHex().constData();
    }
}

TEST_F(WebRTCSessionInputTest, HeldKeysAndButtonsAreLetGoWhenTheClientStopsPresentingOrCloses)
{
    presenter.onDataChannelRawData(key(1, Qt::Key_Shift, false));
    presenter.onDataChannelRawData(mouse(1, 1, 1, 1));
    injector.events.clear();
    presenter.stopPresenter();
    // Sorted because the order in which held inputs are released is not fixed by this test.
    injector.events.sort();
    EXPECT_EQ(injector.events, QStringList({"button 1 up", keyLine(XK_Shift_L, false)}));

    presenter.onDataChannelRawData(key(1, Qt::Key_Control, false));
    injector.events.clear();
    presenter.close();
    // Only Control goes up here: the earlier stop already forgot Shift and the button, so they are
    // not released twice.
    EXPECT_EQ(injector.events, QStringList({keyLine(XK_Control_L, false)}));
}

TEST_F(WebRTCSessionInputTest, AClientHoldsAtMostSixteenKeys)
{
    LogCapture log;
    // The letters 'a' to 't' are twenty distinct keys. The first sixteen, up to 'p', are held and
    // the last four are dropped with one log line.
    for (char16_t c = 'a'; c < 'a' + 20; ++c)
        presenter.onDataChannelRawData(key(1, c, true));
    EXPECT_EQ(injector.events.size(), 16);
    EXPECT_EQ(log.count(QStringLiteral("Key presses dropped")), 1);
    // A held key still goes up, and makes room for another.
    injector.events.clear();
    // Releasing 'a' leaves fifteen held keys, so 'z' fits as the sixteenth.
    presenter.onDataChannelRawData(key(2, 'a', true));
    presenter.onDataChannelRawData(key(1, 'z', true));
    EXPECT_EQ(injector.events, QStringList({keyLine(XK_a, false), keyLine(XK_z, true)}));
    injector.events.clear();
    presenter.stopPresenter();
    // The sixteen releases are 'b' to 'p' and 'z'; the dropped letters get none.
    EXPECT_EQ(injector.events.size(), 16);
}

TEST_F(WebRTCSessionInputTest, OthersInputIsDroppedButTheirStrokesAreShapes)
{
    LogCapture log;
    // No input gate is set on this session, so its pointer and key records are refused. Both sizes
    // are set, which rules out missing sizes as the reason for the drop.
    WebRTCSession viewer(clientNode("viewer"));
    viewer.setScaledSize(QSize(960, 540));
    viewer.setScreenSize(QSize(1920, 1080));
    QSignalSpy shapes(&viewer, &Session::shapeReceived);
    QSignalSpy rejected(&viewer, &WebRTCSession::dataChannelRequestRejected);

    for (int i = 0; i < 5; ++i) {
        viewer.onDataChannelRawData(mouse(0, 0, 10, 10));
        viewer.onDataChannelRawData(key(1, Qt::Key_F5, false));
    }
    EXPECT_TRUE(injector.events.isEmpty());
    EXPECT_EQ(log.count("which is not presenting"), 1);

    // A highlight stroke yields no shape, although a pen stroke from the same client does.
    viewer.onDataChannelRawData(pen(QuivraTypes::Highlight, {{1, 1}, {2, 2}}));
    EXPECT_EQ(shapes.count(), 0);
    viewer.onDataChannelRawData(pen(QuivraTypes::Pen, {{10, 20}, {15, 25}, {30, 40}}));
    ASSERT_EQ(shapes.count(), 1);
    // The test takes ownership of the shape carried by the signal, so the pointer must be freed
    // here.
    std::unique_ptr<PenModel> stroke(qobject_cast<PenModel*>(shapes.at(0).at(0).value<ShapeModel*>()));
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->points().size(), 3);
    EXPECT_EQ(stroke->currentState(), QuivraTypes::Drawed);
    EXPECT_EQ(stroke->lineColor().rgba(), 0xff112233u);
    EXPECT_EQ(stroke->brushColor().rgba(), 0x80445566u);
    EXPECT_EQ(stroke->lineWidth(), 4);
    // Stroke points stay as sent. Unlike pointer positions, they are not doubled to screen
    // coordinates.
    EXPECT_EQ(stroke->points().first(), QPointF(10, 20));

    nuvel::SettingsManager::instance()->setModeratorMode(true);
    viewer.onDataChannelRawData(pen(QuivraTypes::Pen, {{1, 1}}));
    viewer.onDataChannelRawData(mouse(0, 0, 1, 1));
    // One rejection is for the stroke and one for the mouse record. The ten records dropped
    // earlier, outside moderator mode, raised no signal.
    EXPECT_EQ(rejected.count(), 2);
    EXPECT_EQ(shapes.count(), 1);
    // The presenter's input still passes in moderator mode.
    presenter.onDataChannelRawData(mouse(0, 0, 1, 1));
    EXPECT_EQ(injector.events, QStringList({"move 2 2"}));
}

TEST_F(WebRTCSessionInputTest, CutAndOverCountRecordsAreDroppedAndLogged)
{
    QSignalSpy shapes(&presenter, &Session::shapeReceived);
    QByteArray cutMouse = mouse(0, 0, 1, 1);
    cutMouse.chop(1);
    QByteArray longKey = key(1, 'a', true);
    longKey.append('\0');
    QByteArray overCount = pen(QuivraTypes::Pen, {{1, 1}, {2, 2}});
    overCount.chop(9); // room for one point, the count says two
    QByteArray hugeCount = pen(QuivraTypes::Pen, {});
    const qint32 count = DataChannelPenEvent::kMaxPoints + 1;
    // Offset 40 is where the point count sits in an encoded pen record, so this line must follow
    // any change to that layout. The count is one above the limit while the record holds no points
    // at all.
    std::memcpy(hugeCount.data() + 40, &count, 4);
    LogCapture log;
    // The last record needs its explicit length of 2, because the zero byte would otherwise end
    // the string after one byte.
    for (const QByteArray& record : {cutMouse, longKey, overCount, hugeCount, QByteArray("\x01\x00", 2)})
        presenter.onDataChannelRawData(record);
    // One line for the burst.
    EXPECT_EQ(log.count("Dropping a data-channel record of kind"), 1);
    EXPECT_TRUE(injector.events.isEmpty());
    EXPECT_EQ(shapes.count(), 0);
}

TEST(WebRTCSessionTest, TheSessionsModelRelaysItsFileAndDataChannelSignals)
{
    nuvel::SessionsModel model;
    auto* session = new WebRTCSession(clientNode("relayed"));
    model.addSession(session);
    QSignalSpy completed(&model, &nuvel::SessionsModel::receiveFileCompleted);
    QSignalSpy progress(&model, &nuvel::SessionsModel::receiveFileProgress);
    QSignalSpy canceled(&model, &nuvel::SessionsModel::receiveFileCanceled);
    QSignalSpy rejected(&model, &nuvel::SessionsModel::dataChannelRequestRejected);
    const QUuid file = QUuid::createUuid();
    // The signals are emitted by hand, so the relaying is tested without a real file transfer.
    Q_EMIT session->receiveFileProgress(file, 10, 20, QStringLiteral("a.png"));
    Q_EMIT session->receiveFileCompleted(file);
    Q_EMIT session->receiveFileCanceled(file);
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(3).toString(), QStringLiteral("a.png"));
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<QUuid>(), file);
    EXPECT_EQ(canceled.count(), 1);

    nuvel::SettingsManager::instance()->setModeratorMode(true);
    session->onDataChannelRawData(mouse(0, 0, 1, 1));
    // Moderator mode goes off before the assertions: this test has no fixture to reset it, and a
    // failing ASSERT would return early and leave it on for later tests.
    nuvel::SettingsManager::instance()->setModeratorMode(false);
    ASSERT_EQ(rejected.count(), 1);
    // The first argument is the client's uid, not its name, which would read "relayed laptop".
    EXPECT_EQ(rejected.at(0).at(0).toString(), QStringLiteral("relayed"));
}
