// The program's QML registrations as QML itself sees them.
#include "app/qmltypes.h"
#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace {

class QmlTypes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mediaflux::initialize();
        nuvel::registerQmlTypes();
    }

    std::unique_ptr<QObject> create(const QByteArray& qml, QString* errors = nullptr)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        if (errors)
            *errors = component.errorString();
        return object;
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

} // namespace
