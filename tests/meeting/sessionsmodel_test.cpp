// The sessions model and its filter proxies, checked by Qt's model tester
// while rows come, move and go.
#include "logcapture.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "meeting/teacherfilterproxymodel.h"
#include "whiteboard/penmodel.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using nuvel::Session;
using nuvel::SessionsFilterProxyModel;
using nuvel::SessionsModel;

namespace {

// Records what the model asks of its rows.
class RecordingSession : public Session
{
public:
    using Session::Session;
    // The scale is checked on each delivery, so a test that only counts shapes also fails if the
    // model passes on another factor than 1.0.
    void notifyShapeAdded(const ShapeModel* shape, double scaleX, double scaleY) override
    {
        shapes.append(shape);
        EXPECT_EQ(scaleX, 1.0);
        EXPECT_EQ(scaleY, 1.0);
    }
    void mutePlayer(const bool& mute) override { mutes.append(mute); }
    void enableCameraTrack(const bool& enable) override { cameras.append(enable); }

    QList<const ShapeModel*> shapes;
    QList<bool> mutes;
    QList<bool> cameras;
};

class SessionsModelTest : public ::testing::Test
{
protected:
    // The testers are attached while the model is still empty, so they follow the first insertion
    // as well. Both proxies get a tester of their own, since a mistake in forwarding rows would
    // not show on the source model.
    void SetUp() override
    {
        using Mode = QAbstractItemModelTester::FailureReportingMode;
        testers.emplace_back(std::make_unique<QAbstractItemModelTester>(&model, Mode::Warning));
        testers.emplace_back(std::make_unique<QAbstractItemModelTester>(model.xmppSessions(), Mode::Warning));
        testers.emplace_back(std::make_unique<QAbstractItemModelTester>(model.webSocketSessions(), Mode::Warning));
        // The tester reports through qWarning; any report fails the test.
        previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                                    const QString& text) {
            // Warning mode reports under the category "qt.modeltest" and lets the test go on,
            // while Fatal would abort the program. The handler has no captures because Qt takes a
            // plain function pointer; messages of other categories are dropped here.
            if (QByteArray(context.category) == "qt.modeltest")
                ADD_FAILURE() << qPrintable(text);
            (void)type;
        });
    }
    // The handler is global to the process, so it has to be put back or it would go on catching
    // messages in later tests.
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    // Adds a row and then sets its status, in that order, so that the model is already connected
    // and sees the change. The status must be reachable from Idle in one step; Failed, for
    // example, would be refused. The session is not freed here: the model deletes it once its row
    // has ended.
    RecordingSession* add(const QString& uid, bool webSocket = false,
                          Session::SessionStatus status = Session::SessionConnected)
    {
        auto* session = new RecordingSession(QJsonObject{{"uid", uid}, {"name", uid}, {"webSocket", webSocket}});
        model.addSession(session);
        session->setStatus(status);
        return session;
    }

    // Reads the order through index() and data(), the way a view does, and not from the model's
    // own list.
    QStringList uids() const
    {
        QStringList list;
        for (int row = 0; row < model.rowCount(); ++row)
            list.append(model.data(model.index(row), SessionsModel::UidRole).toString());
        return list;
    }

    SessionsModel model;
    // Declared after the model so that the testers are destroyed before the model they watch.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    QtMessageHandler previousHandler = nullptr;
};

// QML registers the pointer types in the program; plain tests do it here.
[[maybe_unused]] const int kSessionPointerType = qRegisterMetaType<Session*>();
[[maybe_unused]] const int kShapePointerType = qRegisterMetaType<ShapeModel*>();

} // namespace

TEST_F(SessionsModelTest, RolesAndData)
{
    // The numbers run from 257 to 268, which is twelve, but 266 has no name, so eleven remain. The
    // tests use the bare numbers to pin them: renumbering the enumeration would be noticed.
    const auto names = model.roleNames();
    EXPECT_EQ(names.size(), 11);
    EXPECT_EQ(names.value(257), "uid");
    EXPECT_EQ(names.value(265), "selected");
    EXPECT_FALSE(names.contains(266));
    EXPECT_EQ(names.value(268), "teacherStatus");

    auto* a = add("a", true);
    a->setSize(QSize(10, 20));
    a->setColor("red");
    const QModelIndex index = model.index(0);
    EXPECT_EQ(model.data(index, 257).toString(), "a");
    EXPECT_EQ(model.data(index, 258).toString(), "a");
    EXPECT_EQ(model.data(index, 259).toInt(), Session::SessionTypeUnkown);
    EXPECT_EQ(model.data(index, 260).toInt(), Session::SessionOSUnknown);
    EXPECT_EQ(model.data(index, 261).toInt(), Session::SessionConnected);
    EXPECT_TRUE(model.data(index, 262).toBool());
    EXPECT_EQ(model.data(index, 263).toString(), "red");
    EXPECT_EQ(model.data(index, 264).toSize(), QSize(10, 20));
    EXPECT_FALSE(model.data(index, 265).toBool());
    EXPECT_FALSE(model.data(index, 266).isValid());
    EXPECT_FALSE(model.data(index, 267).toBool());
    EXPECT_EQ(model.data(index, 268).toInt(), 0);
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    // With a single row, index(1) gives an invalid index, and data() must answer it with an
    // invalid value.
    EXPECT_FALSE(model.data(model.index(1), 257).isValid());

    // Screen changes are announced with role 266, which has no data.
    QSignalSpy changed(&model, &SessionsModel::dataChanged);
    QSignalSpy screen(&model, &SessionsModel::screenEnabledChanged);
    a->setScreenEnabled(false);
    ASSERT_EQ(changed.count(), 1);
    // The third argument of dataChanged is the list of changed roles. The tests read it to be sure
    // that only the affected role is announced.
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{266});
    EXPECT_EQ(screen.count(), 1);
}

TEST_F(SessionsModelTest, SetDataAppliesByRoleAndAnnouncesIt)
{
    auto* a = add("a");
    QSignalSpy changed(&model, &SessionsModel::dataChanged);

    // Writing the uid is accepted and announced, yet the session keeps its own. The return value
    // therefore does not prove that a value was taken.
    EXPECT_TRUE(model.setData(model.index(0), "other", 257));
    EXPECT_EQ(a->uid(), "a");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{257});

    const QList<std::pair<int, QVariant>> writes = {
        {258, "Ann"}, {263, "blue"}, {264, QSize(3, 4)}, {265, true}, {267, true}, {268, 3}};
    for (const auto& [role, value] : writes)
        EXPECT_TRUE(model.setData(model.index(0), value, role)) << role;
    EXPECT_EQ(a->name(), "Ann");
    EXPECT_EQ(a->color(), "blue");
    EXPECT_EQ(a->size(), QSize(3, 4));
    EXPECT_TRUE(a->selected());
    EXPECT_TRUE(a->splitView());
    EXPECT_EQ(a->teacherStatus(), Session::TeacherStatusActive);

    // Any integer may arrive for the enumerations; an unknown status is refused.
    {
        LogCapture log;
        // The return value is true even though the session refuses the move to 42 and stays
        // connected; the refusal shows only in the log.
        EXPECT_TRUE(model.setData(model.index(0), 42, SessionsModel::StatusRole));
        EXPECT_EQ(a->status(), Session::SessionConnected);
        EXPECT_TRUE(log.contains("is not allow"));
        // Unlike the status, the teacher status has no table of moves, so 99 is stored and read
        // back as it is.
        EXPECT_TRUE(model.setData(model.index(0), 99, SessionsModel::TeacherStatusRole));
        EXPECT_EQ(model.data(model.index(0), SessionsModel::TeacherStatusRole).toInt(), 99);
    }

    EXPECT_FALSE(model.setData(model.index(5), "x", 258));
    EXPECT_EQ(model.sessionAt(5), nullptr);
    EXPECT_EQ(model.sessionAt(-1), nullptr);

    LogCapture log;
    // Has no return value to test, so a row that does not exist can only be recognised by the log
    // message.
    model.setSelectedAt(7, true);
    EXPECT_TRUE(log.contains("Model data not set: "));
}

TEST_F(SessionsModelTest, DisconnectedRowIsRemovedThenDeletedThenAnnounced)
{
    auto* a = add("a");
    add("b");
    // A QPointer turns null when its object is destroyed, so it can tell removal from the model
    // apart from the actual deletion.
    QPointer<Session> guard(a);
    QSignalSpy count(&model, &SessionsModel::countChanged);
    QSignalSpy statusRole(&model, &SessionsModel::dataChanged);
    // Starts at -1 so that a slot that was not called differs from any real row count. The
    // expected 1 shows that the row was gone before the signal was sent.
    int rowsWhenAnnounced = -1;
    QObject::connect(&model, &SessionsModel::sessionDisconnected, [&](Session* session) {
        rowsWhenAnnounced = model.rowCount();
        EXPECT_EQ(session, a);
        EXPECT_FALSE(model.sessions().contains(session));
        EXPECT_EQ(session->uid(), "a"); // still usable until the event loop runs
    });
    QSignalSpy proxyCount(model.xmppSessions(), &SessionsFilterProxyModel::numItemsChanged);

    // Disconnected is not reachable from Connected directly. This first step is only a data
    // change, and the row stays in place until the second one.
    a->setStatus(Session::SessionDisconnecting);
    EXPECT_EQ(statusRole.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    a->setStatus(Session::SessionDisconnected);
    EXPECT_EQ(rowsWhenAnnounced, 1);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(uids(), QStringList{"b"});
    EXPECT_GE(proxyCount.count(), 1);
    EXPECT_EQ(model.xmppSessions()->numItems(), 1);
    // The session must still exist at this point: slots of sessionDisconnected use the pointer, so
    // it may only be deleted later.
    ASSERT_TRUE(guard);
    // No event loop runs in this test, so the pending deferred deletion is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
}

TEST_F(SessionsModelTest, StatusWrittenThroughSetDataThatEndsTheRowAnnouncesNoStaleIndex)
{
    add("only", false, Session::SessionDisconnecting);
    QSignalSpy changed(&model, &SessionsModel::dataChanged);
    // The write removes the row inside the call, so the index passed in is stale by the time the
    // session returns. The model must then skip the dataChanged it otherwise sends after a write,
    // and still report success.
    EXPECT_TRUE(model.setData(model.index(0), int(Session::SessionDisconnected), SessionsModel::StatusRole));
    EXPECT_EQ(model.rowCount(), 0);
    // Only the session's own notice, sent while it was still a row.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SessionsModelTest, FailedSessionStaysARowUntilClosed)
{
    QSignalSpy failed(&model, &SessionsModel::sessionFailed);
    QSignalSpy disconnected(&model, &SessionsModel::sessionDisconnected);
    auto* a = add("a", false, Session::SessionConnecting);
    // Failed can only be reached after connecting has begun, which is why the row was added as
    // Connecting. The failure is signalled, but the row stays for the user interface until it is
    // closed.
    a->setStatus(Session::SessionFailed);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(model.rowCount(), 1);

    model.closeSession(a);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(disconnected.count(), 1);
    // A null session is accepted and has no effect.
    model.closeSession(nullptr);
}

TEST_F(SessionsModelTest, StatusSignalsFollowTheSession)
{
    // The spies exist before add() because add() already sets the first status.
    QSignalSpy initialized(&model, &SessionsModel::sessionInitialized);
    QSignalSpy connected(&model, &SessionsModel::sessionConnected);
    QSignalSpy closed(&model, &SessionsModel::sessionClosed);
    auto* a = add("a", false, Session::SessionInitialized);
    a->setStatus(Session::SessionConnected);
    // Closed is not Disconnected: the session is announced as closed, but its row remains.
    a->setStatus(Session::SessionClosed);
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(SessionsModelTest, RelayedSignalsCarryTheSessionThatChanged)
{
    add("a");
    // The middle one of three rows is changed, so a relay that sent the first or the last session
    // would be caught.
    auto* b = add("b");
    add("c");
    using Relay = void (SessionsModel::*)(Session*);
    const struct
    {
        const char* name;
        Relay relay;
        // Each function must cause a real change, as the setters signal nothing for an equal
        // value. The switches are therefore flipped from whatever they are instead of being set to
        // a fixed value.
        std::function<void(Session*)> change;
    } cases[] = {
        {"rotation", &SessionsModel::rotationChanged, [](Session* s) { s->setRotation(90); }},
        {"size", &SessionsModel::sizeChanged, [](Session* s) { s->setSize(QSize(640, 360)); }},
        {"surface rendering", &SessionsModel::surfaceRenderingChanged,
         [](Session* s) { s->setSurfaceRendering(!s->surfaceRendering()); }},
        {"split view", &SessionsModel::splitViewChanged, [](Session* s) { s->setSplitView(!s->splitView()); }},
        {"screen", &SessionsModel::screenEnabledChanged,
         [](Session* s) { s->setScreenEnabled(!s->screenEnabled()); }},
        {"teacher", &SessionsModel::teacherStatusChanged,
         [](Session* s) { s->setTeacherStatus(Session::TeacherStatusActive); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy relayed(&model, c.relay);
        c.change(b);
        // Stops the test when nothing was relayed, since the next line reads the first entry of
        // the spy.
        ASSERT_EQ(relayed.count(), 1);
        EXPECT_EQ(relayed.at(0).at(0).value<Session*>(), b);
    }
}

TEST_F(SessionsModelTest, MoveTakesTheHigherRowToTheLowerPlace)
{
    add("A");
    add("B");
    add("C");
    // Whatever the order of the arguments, the higher row moves to the lower place and the rows
    // between shift down. From A B C, move(0, 2) puts C first; from C A B, move(2, 0) puts B
    // first.
    model.move(0, 2);
    EXPECT_EQ(uids(), (QStringList{"C", "A", "B"}));
    model.move(2, 0);
    EXPECT_EQ(uids(), (QStringList{"B", "C", "A"}));
    // Equal rows, a negative row and row 3 of a model with three rows leave the order as it is.
    model.move(1, 1);
    model.move(-1, 2);
    model.move(0, 3);
    EXPECT_EQ(uids(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(model.sessionByUid("C"), model.sessionAt(1));
    EXPECT_TRUE(model.containsUid("A"));
    EXPECT_FALSE(model.containsUid("a"));
}

TEST_F(SessionsModelTest, OperationsOnConnectedRows)
{
    auto* a = add("a");
    auto* b = add("b");
    auto* idle = add("idle", false, Session::SessionIdle);
    b->setSelected(true);
    idle->setSelected(true);
    auto* leaving = add("leaving");
    leaving->setSelected(true);
    leaving->setStatus(Session::SessionDisconnecting);
    // A session that is already disconnecting is left out although it is selected, while an idle
    // one still counts.
    EXPECT_EQ(model.selectedSessions(), (QList<Session*>{b, idle}));

    // The uid names the exception: b receives the opposite value, false, the other connected row
    // receives true, and the idle row is not asked.
    model.mutePlayers(true, "b");
    EXPECT_EQ(a->mutes, QList<bool>{true});
    EXPECT_EQ(b->mutes, QList<bool>{false});
    EXPECT_TRUE(idle->mutes.isEmpty());

    model.enableCameraTrackAll(true);
    EXPECT_EQ(a->cameras, QList<bool>{true});
    EXPECT_TRUE(idle->cameras.isEmpty());

    a->setViewingActiveDisplay(true);
    model.stopViewingPresenter();
    EXPECT_FALSE(a->viewingActiveDisplay());
}

TEST_F(SessionsModelTest, ShapesReachConnectedRows)
{
    auto* a = add("a");
    auto* b = add("b");
    auto* idle = add("idle", false, Session::SessionIdle);
    PenModel pen;
    ShapeModel* shape = &pen;

    // A relayed stroke skips its sender.
    model.relayShape(shape, a, b);
    EXPECT_TRUE(a->shapes.isEmpty());
    EXPECT_EQ(b->shapes.size(), 1);
    // With a null third argument the shape is not delivered, and b keeps its count of 1.
    model.relayShape(shape, a, nullptr);
    EXPECT_EQ(b->shapes.size(), 1);

    // A shape made on the whiteboard session reaches every connected row, the sender too.
    RecordingSession board(QJsonObject{{"uid", "board"}});
    QSignalSpy boardChanged(&model, &SessionsModel::whiteboardSessionChanged);
    model.setWhiteboardSession(&board);
    // Setting the same session again must not connect it twice. The count of exactly one new shape
    // per row after the next signal would otherwise be two.
    model.setWhiteboardSession(&board);
    EXPECT_EQ(boardChanged.count(), 1);
    Q_EMIT board.shapeCreated(shape);
    EXPECT_EQ(a->shapes.size(), 1);
    EXPECT_EQ(b->shapes.size(), 2);
    EXPECT_TRUE(idle->shapes.isEmpty());
    // A shape created on a row goes out to the connected rows as well, back to its origin
    // included, so the count of a rises from 1 to 2.
    Q_EMIT a->shapeCreated(shape);
    EXPECT_EQ(a->shapes.size(), 2);

    // The receiver's own drawings come out although it is no row.
    RecordingSession local(QJsonObject{{"uid", "admin-receiver"}});
    model.setLocalSession(&local);
    EXPECT_EQ(model.localSession(), &local);
    QSignalSpy received(&model, &SessionsModel::shapeReceived);
    Q_EMIT local.shapeReceived(nullptr);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(1).value<Session*>(), &local);
    RecordingSession other(QJsonObject{{"uid", "other"}});
    // Replacing the local session has to disconnect the old one: the signal it raises next is no
    // longer passed on, and the count stays at 1.
    model.setLocalSession(&other);
    Q_EMIT local.shapeReceived(nullptr);
    EXPECT_EQ(received.count(), 1);
    // These sessions live on the test's stack and are destroyed before the fixture's model, so the
    // model is told to let go of them first.
    model.setLocalSession(nullptr);
    model.setWhiteboardSession(nullptr);
}

TEST_F(SessionsModelTest, ProxiesSplitByConnectionAndFollowChanges)
{
    add("x1", false);
    add("w1", true);
    add("x2", false);
    EXPECT_EQ(model.xmppSessions()->numItems(), 2);
    EXPECT_EQ(model.webSocketSessions()->numItems(), 1);

    QSignalSpy xmppItems(model.xmppSessions(), &SessionsFilterProxyModel::numItemsChanged);
    QSignalSpy webItems(model.webSocketSessions(), &SessionsFilterProxyModel::numItemsChanged);
    // The write is announced, so both proxies signal, but the session keeps its connection kind.
    // The counts at the end of the test still find w1 on the web socket side.
    EXPECT_TRUE(model.setData(model.index(1), false, SessionsModel::WebSocketRole));
    EXPECT_EQ(xmppItems.count(), 1);
    EXPECT_EQ(webItems.count(), 1);

    model.move(0, 2);
    // A move raises the signal too, although the number of rows has not changed. Listeners must
    // not take it as proof of a new count.
    EXPECT_EQ(xmppItems.count(), 2);
    // After the move the order is x2, x1, w1, so this closes x2 and leaves one row in each proxy.
    model.sessionAt(0)->close();
    EXPECT_EQ(model.xmppSessions()->numItems(), 1);
    EXPECT_EQ(model.webSocketSessions()->numItems(), 1);
}

TEST(SessionsFilterProxyModelTest, UnsetFilterShowsAllAndSortByNameIsCaseInsensitive)
{
    SessionsModel model;
    for (const char* name : {"bob", "Alice", "carl"}) {
        auto* session = new Session(QJsonObject{{"uid", name}, {"name", name}});
        model.addSession(session);
    }
    SessionsFilterProxyModel proxy;
    // These tests install no message handler, so Fatal mode is used to make a broken proxy stop
    // the run. The tester is attached before the source model and thus checks the switch to it
    // too.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&model);
    EXPECT_EQ(proxy.numItems(), 3);
    auto names = [&] {
        QStringList list;
        for (int row = 0; row < proxy.rowCount(); ++row)
            list.append(proxy.data(proxy.index(row, 0), SessionsModel::NameRole).toString());
        return list;
    };
    EXPECT_EQ(names(), (QStringList{"bob", "Alice", "carl"}));
    proxy.setSortByName(true);
    EXPECT_EQ(names(), (QStringList{"Alice", "bob", "carl"}));
    // This name decides whether case is ignored: compared by character code, "Alice" would come
    // before "aaron". It also shows that a row added later is sorted in without another call.
    model.addSession(new Session(QJsonObject{{"uid", "aaron"}, {"name", "aaron"}}));
    EXPECT_EQ(names(), (QStringList{"aaron", "Alice", "bob", "carl"}));
    proxy.setSortByName(false);
    EXPECT_EQ(proxy.sortRole(), Qt::UserRole);
}

TEST(TeacherFilterProxyModelTest, CountsActiveTeachersAsTheyChange)
{
    SessionsModel model;
    // The value 3 is an active teacher and 1 one still waiting for confirmation, so the filter
    // starts with a single match.
    auto* a = new Session(QJsonObject{{"uid", "a"}, {"teacher", 3}});
    auto* b = new Session(QJsonObject{{"uid", "b"}, {"teacher", 1}});
    model.addSession(a);
    model.addSession(b);

    nuvel::teacher::TeacherFilterProxyModel active;
    QAbstractItemModelTester tester(&active, QAbstractItemModelTester::FailureReportingMode::Fatal);
    active.setSourceModel(&model);
    active.setFilterRole(SessionsModel::TeacherStatusRole);
    active.setFilterValue(Session::TeacherStatusActive);
    EXPECT_EQ(active.numItems(), 1);

    QSignalSpy items(&active, &nuvel::teacher::TeacherFilterProxyModel::numItemsChanged);
    // No row is added here. The proxy has to test the row again when its data changes, which takes
    // the count from 1 to 2.
    b->setTeacherStatus(Session::TeacherStatusActive);
    EXPECT_EQ(active.numItems(), 2);
    EXPECT_GE(items.count(), 1);
    // A session without a teacher key is not active, so the source model grows while the count
    // stays at 2.
    model.addSession(new Session(QJsonObject{{"uid", "c"}}));
    EXPECT_EQ(active.numItems(), 2);
    model.addSession(new Session(QJsonObject{{"uid", "d"}, {"teacher", Session::TeacherStatusActive}}));
    EXPECT_EQ(active.numItems(), 3);
    // Takes a out of the model in the two steps that the status machine demands. Of the three
    // active teachers, b and d remain.
    a->setStatus(Session::SessionDisconnecting);
    a->setStatus(Session::SessionDisconnected);
    EXPECT_EQ(active.numItems(), 2);
}
