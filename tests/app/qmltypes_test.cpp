// The registered types as QML documents see them.
#include "app/inputmethodeventmanager.h"
#include "app/qmltypes.h"
#include "app/settingslockcontroller.h"
#include "app/utils.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <memory>

namespace {

class QmlTypesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { nuvel::registerQmlTypes(); }

    static std::unique_ptr<QObject> create(QQmlEngine* engine, const QByteArray& qml, QString* errors = nullptr)
    {
        QQmlComponent component(engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/fixture/main.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (errors)
            *errors = component.errorString();
        return object;
    }
};

TEST_F(QmlTypesTest, UtilsIsASingletonPerEngineAndTheInputItemIsCreatable)
{
    const QByteArray qml = "import QtQuick 2.15\nimport Screen 1.0\nimport Input 1.0\n"
                           "Item {\n"
                           "  property var utils: Utils\n"
                           "  property bool local: Utils.isLocalFile('file:///tmp/x')\n"
                           "  property real scaled: Utils.scale(10)\n"
                           "  InputMethodEventManager { objectName: 'input' }\n"
                           "}\n";
    QQmlEngine first, second;
    QString errors;
    auto a = create(&first, qml, &errors);
    ASSERT_TRUE(a) << errors.toStdString();
    auto b = create(&second, qml, &errors);
    ASSERT_TRUE(b) << errors.toStdString();

    auto* utilsA = qvariant_cast<QObject*>(a->property("utils"));
    auto* utilsB = qvariant_cast<QObject*>(b->property("utils"));
    ASSERT_TRUE(qobject_cast<nuvel::Utils*>(utilsA));
    EXPECT_NE(utilsA, utilsB);
    EXPECT_EQ(utilsA, qvariant_cast<QObject*>(create(&first, qml)->property("utils")));
    EXPECT_TRUE(a->property("local").toBool());
    EXPECT_EQ(a->property("scaled").toReal(), nuvel::Utils().scale(10));
    EXPECT_TRUE(a->findChild<nuvel::InputMethodEventManager*>(QStringLiteral("input")));
}

TEST_F(QmlTypesTest, OwnedTypesCannotBeCreatedFromQml)
{
    QQmlEngine engine;
    QString errors;
    EXPECT_FALSE(create(&engine, "import Nuvel 1.0\nSettingsLockController {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("SettingsLockController is owned by Receiver"))) << errors.toStdString();
    EXPECT_FALSE(create(&engine, "import Nuvel 1.0\nSystemManager {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("SystemManager is owned by Receiver"))) << errors.toStdString();
}

TEST_F(QmlTypesTest, SystemManagerEnumerationsReadInQml)
{
    QQmlEngine engine;
    QString errors;
    auto object = create(&engine,
                         "import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var values: [SystemManager.Windows, SystemManager.MacOS, "
                         "SystemManager.AccesPoint, SystemManager.RK3399] }\n",
                         &errors);
    ASSERT_TRUE(object) << errors.toStdString();
    EXPECT_EQ(object->property("values").toList(), (QVariantList{0, 1, 2, 2}));
}

TEST_F(QmlTypesTest, SettingsLockReadsAsPropertyInBindings)
{
    QTemporaryDir dir;
    nuvel::SettingsLockController locker(dir.filePath(QStringLiteral("mp")));
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("locker"), &locker);
    QString errors;
    auto object = create(&engine, "import QtQml 2.15\nQtObject { property bool locked: locker.hasLock }\n", &errors);
    ASSERT_TRUE(object) << errors.toStdString();
    EXPECT_FALSE(object->property("locked").toBool());
    ASSERT_TRUE(locker.setPin(QStringLiteral("1357"), QStringLiteral("1357")));
    EXPECT_TRUE(object->property("locked").toBool());
}

} // namespace
