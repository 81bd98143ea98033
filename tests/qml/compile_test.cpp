// Each QML file of the interface compiles against the program's real types
// as the program loads it (from the bundle), and passes qmllint. A singleton
// of the folder's qmldir compiles the one way QML allows: through an import.
#include "qmlsetup.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>

#include <memory>

namespace {

// The names of the folder's singletons by file: "singleton Style 1.0 Style.qml".
QHash<QString, QString> singletons(const QDir& folder)
{
    QHash<QString, QString> byFile;
    QFile qmldir(folder.filePath(QStringLiteral("qmldir")));
    EXPECT_TRUE(qmldir.open(QIODevice::ReadOnly));
    for (const QByteArray& line : qmldir.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).simplified().split(QLatin1Char(' '));
        if (fields.size() == 4 && fields.at(0) == QLatin1String("singleton"))
            byFile.insert(fields.at(3), fields.at(1));
    }
    return byFile;
}

TEST(QmlCompile, EveryFileCompilesAndPassesTheLinter)
{
    qml_test::registerRealTypes();
    const QDir folder(QStringLiteral(LUMARO_SOURCE_DIR "/qml"));
    const QStringList files = folder.entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    const QHash<QString, QString> singletonNames = singletons(folder);
    QQmlEngine engine;
    // A singleton's broken binding is a warning, not a compile error.
    QObject::connect(&engine, &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            ADD_FAILURE() << qPrintable(warning.toString());
    });
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString resource = QStringLiteral(":/qml/") + file;
        ASSERT_TRUE(QFile::exists(resource)) << "not in the bundle";
        if (singletonNames.contains(file)) {
            QQmlComponent user(&engine);
            user.setData(QStringLiteral("import QtQml 2.15\nimport \"qrc:/qml\"\nQtObject { property var instance: %1 }")
                             .arg(singletonNames.value(file))
                             .toUtf8(),
                         QUrl(QStringLiteral("qrc:/compile-check/User.qml")));
            std::unique_ptr<QObject> object(user.create());
            ASSERT_TRUE(object) << qPrintable(user.errorString());
            EXPECT_TRUE(qvariant_cast<QObject*>(object->property("instance")));
        } else {
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + resource), QQmlComponent::PreferSynchronous);
            EXPECT_TRUE(component.isReady()) << qPrintable(component.errorString());
        }
        testing_tools::runTool(QStringLiteral("/usr/lib/qt5/bin/qmllint"), {folder.filePath(file)});
    }
}

} // namespace
