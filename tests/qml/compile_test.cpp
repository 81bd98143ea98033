// Each QML file of the interface compiles against the program's real types
// as the program loads it (from the bundle), and passes qmllint.
#include "qmlsetup.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>

namespace {

TEST(QmlCompile, EveryFileCompilesAndPassesTheLinter)
{
    qml_test::registerRealTypes();
    const QDir folder(QStringLiteral(LUMARO_SOURCE_DIR "/qml"));
    const QStringList files = folder.entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    QQmlEngine engine;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString resource = QStringLiteral(":/qml/") + file;
        ASSERT_TRUE(QFile::exists(resource)) << "not in the bundle";
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + resource), QQmlComponent::PreferSynchronous);
        EXPECT_TRUE(component.isReady()) << qPrintable(component.errorString());
        testing_tools::runTool(QStringLiteral("/usr/lib/qt5/bin/qmllint"), {folder.filePath(file)});
    }
}

} // namespace
