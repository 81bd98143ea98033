// The factory: a client's "deviceType" picks the session class.
#include "logcapture.h"
#include "meeting/kinds/sessionfactory.h"
#include "meeting/session.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using nuvel::Session;

// The names are matched as written: "Desktop" with a capital gets the plain class, and so does
// "whiteboard", although a WhiteboardSession exists.
TEST(SessionFactoryTest, EveryKindWithoutItsOwnClassIsAPlainSessionWithAWarning)
{
    auto& factory = nuvel::SessionFactory::instance();
    EXPECT_EQ(&factory, &nuvel::SessionFactory::instance());
    for (const char* deviceType : {"Desktop", "whiteboard", "unheard-of"}) {
        LogCapture log;
        const std::unique_ptr<Session> session(factory.createSession(QJsonObject{{"deviceType", deviceType}}));
        ASSERT_TRUE(session);
        // The meta-object is compared because a qobject_cast to Session would also accept a
        // subclass.
        EXPECT_EQ(session->metaObject(), &Session::staticMetaObject) << deviceType;
        EXPECT_EQ(session->parent(), nullptr);
        EXPECT_EQ(session->status(), Session::SessionIdle);
        EXPECT_TRUE(log.contains("Unknown session type.")) << deviceType;
    }
    const std::unique_ptr<Session> board(factory.createSession(QJsonObject{{"deviceType", "whiteboard"}}));
    // The type is still read from the node, even though the class is the plain one.
    EXPECT_EQ(board->type(), Session::SessionTypeWhiteboard);

    const QJsonObject node{{"uid", "twice"}};
    const std::unique_ptr<Session> first(factory.createSession(node));
    const std::unique_ptr<Session> second(factory.createSession(node));
    // The factory keeps no record by uid: the same node twice makes two sessions, each owned by
    // its caller.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->type(), Session::SessionTypeUnkown);
}
