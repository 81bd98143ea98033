// The program's QML registrations as QML itself sees them.
#include "app/core/settingslockcontroller.h"
#include "app/core/utils.h"
#include "app/inputmethodeventmanager.h"
#include "app/receiver.h"
#include "media/media.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "qmlsetup.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <memory>

namespace {

class QmlTypes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qml_test::registerRealTypes();
    }

    static std::unique_ptr<QObject> createIn(QQmlEngine* engine, const QByteArray& qml, QString* errors = nullptr)
    {
        QQmlComponent component(engine);
        component.setData(qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        if (errors)
            *errors = component.errorString();
        return object;
    }

    std::unique_ptr<QObject> create(const QByteArray& qml, QString* errors = nullptr)
    {
        return createIn(&engine, qml, errors);
    }

    QQmlEngine engine;
};

TEST_F(QmlTypes, SurfaceItemIsCreatable)
{
    auto item = create("import Mediaflux 1.0\nQVQTSurfaceItem { }");
    ASSERT_TRUE(item);
    EXPECT_TRUE(qobject_cast<mediaflux::QVQTSurfaceItem*>(item.get()));
}

TEST_F(QmlTypes, PlayerIsUncreatableButItsStatesAreVisible)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nQTMediafluxPlayer { }", &errors));
    EXPECT_TRUE(errors.contains("QTMediafluxPlayer is owned by Mediaflux")) << qPrintable(errors);

    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\nQtObject {\n"
                         "  property int paused: QTMediafluxPlayer.PLAYER_PAUSED\n"
                         "  property int playing: QTMediafluxPlayer.PLAYER_PLAYING\n}",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_EQ(object->property("paused").toInt(), 7);
    EXPECT_EQ(object->property("playing").toInt(), 3);
}

TEST_F(QmlTypes, UtilsIsASingletonPerEngineAndTheInputItemIsCreatable)
{
    const QByteArray qml = "import QtQuick 2.15\nimport Screen 1.0\nimport Input 1.0\n"
                           "Item {\n"
                           "  property var utils: Utils\n"
                           "  property bool local: Utils.isLocalFile('file:///tmp/x')\n"
                           "  property real scaled: Utils.scale(10)\n"
                           "  InputMethodEventManager { objectName: 'input' }\n"
                           "}\n";
    QQmlEngine second;
    QString errors;
    auto a = create(qml, &errors);
    ASSERT_TRUE(a) << qPrintable(errors);
    auto b = createIn(&second, qml, &errors);
    ASSERT_TRUE(b) << qPrintable(errors);

    auto* utilsA = qvariant_cast<QObject*>(a->property("utils"));
    auto* utilsB = qvariant_cast<QObject*>(b->property("utils"));
    ASSERT_TRUE(qobject_cast<nuvel::Utils*>(utilsA));
    EXPECT_NE(utilsA, utilsB);
    EXPECT_EQ(utilsA, qvariant_cast<QObject*>(create(qml)->property("utils")));
    EXPECT_TRUE(a->property("local").toBool());
    EXPECT_EQ(a->property("scaled").toReal(), nuvel::Utils().scale(10));
    EXPECT_TRUE(a->findChild<nuvel::InputMethodEventManager*>(QStringLiteral("input")));
}

TEST_F(QmlTypes, SettingsLockIsOwnedAndReadsAsPropertyInBindings)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nSettingsLockController {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("SettingsLockController is owned by Receiver"))) << qPrintable(errors);

    QTemporaryDir dir;
    nuvel::SettingsLockController locker(dir.filePath(QStringLiteral("mp")));
    engine.rootContext()->setContextProperty(QStringLiteral("locker"), &locker);
    auto object = create("import QtQml 2.15\nQtObject { property bool locked: locker.hasLock }\n", &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_FALSE(object->property("locked").toBool());
    ASSERT_TRUE(locker.setPin(QStringLiteral("1357"), QStringLiteral("1357")));
    EXPECT_TRUE(object->property("locked").toBool());
}

TEST_F(QmlTypes, SystemManagerIsOwnedAndItsEnumerationsAreVisible)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nSystemManager {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("SystemManager is owned by Receiver"))) << qPrintable(errors);

    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var values: [SystemManager.Windows, SystemManager.MacOS, "
                         "SystemManager.AccesPoint, SystemManager.RK3399] }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_EQ(object->property("values").toList(), (QVariantList{0, 1, 2, 2}));
}

TEST_F(QmlTypes, ProxyUtilsIsUncreatableAndItsTypesAreVisible)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nProxyUtils {}\n", &errors));
    EXPECT_FALSE(errors.isEmpty());

    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var values: [ProxyUtils.NoProxy, ProxyUtils.HttpProxy, "
                         "ProxyUtils.Socks5Proxy, ProxyUtils.ProxyAutoConfiguration, ProxyUtils.SystemProxy, "
                         "ProxyUtils.UnknownProxy] }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_EQ(object->property("values").toList(), (QVariantList{0, 1, 2, 3, 4, 5}));
}

} // namespace

TEST_F(QmlTypes, MeetingAndWhiteBoardManagerAreOwnedAndTheMeetingStatesAreVisible)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nMeeting {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("Meeting is owned by Receiver"))) << qPrintable(errors);
    EXPECT_FALSE(create("import Nuvel 1.0\nWhiteBoardManager {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("WhiteBoardManager is owned by Meeting"))) << qPrintable(errors);

    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var values: [Meeting.MeetingIdle, Meeting.MeetingFailed, "
                         "Meeting.MeetingVideoPlaying, Meeting.MeetingLobby] }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_EQ(object->property("values").toList(), (QVariantList{1, 6, 8, 2}));
}

TEST_F(QmlTypes, TheMediaTypesAreOwnedAndTheirKindsVisible)
{
    const struct
    {
        const char* type;
        const char* reason;
    } owned[] = {{"MediaList", "MediaList is owned by Meeting"},
                 {"MediaListModel", "MediaListModel is owned by MediaList"},
                 {"FilterProxyModel", "FilterProxyModel is owned by MediaList"},
                 {"Media", "Uncreatable Type Media"}};
    for (const auto& o : owned) {
        QString errors;
        EXPECT_FALSE(create(QByteArray("import Nuvel 1.0\n") + o.type + " {}\n", &errors)) << o.type;
        EXPECT_TRUE(errors.contains(QLatin1String(o.reason))) << qPrintable(errors);
    }
    QString errors;
    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var values: [Media.TypeWebVideo, Media.StatusPaused, "
                         "Media.InvalidSize] }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_EQ(object->property("values").toList(), (QVariantList{8, 5, 8}));
    EXPECT_NE(QMetaType::type("MediaPtr"), int(QMetaType::UnknownType));
    EXPECT_EQ(QMetaType::type("MediaPtr"), qMetaTypeId<nuvel::media::MediaPtr>());
}

TEST_F(QmlTypes, ReceiverIsTheRootObjectAndTheVersionIsOwned)
{
    QString errors;
    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var receiver: Receiver; property var meeting: Receiver.meeting }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_EQ(qvariant_cast<QObject*>(object->property("receiver")), nuvel::Receiver::instance());
    EXPECT_EQ(qvariant_cast<QObject*>(object->property("meeting")), nuvel::Meeting::instance());

    EXPECT_FALSE(create("import Nuvel 1.0\nVersionManager {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("VersionManager is owned by Receiver"))) << qPrintable(errors);
}
