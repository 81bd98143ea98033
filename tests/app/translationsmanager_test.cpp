// Runs over the fixture translations compiled into this program's ":/translations"
// by lrelease; the system locale and the stored language come from the test's
// registration (LC_ALL, STORED_LANGUAGE, EXPECT_START_LANGUAGE).
#include "app/core/settingsmanager.h"
#include "app/core/translationsmanager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using nuvel::TranslationsManager;

namespace {

// The user settings store of this run, in a folder of its own.
nuvel::SettingsManager* settings()
{
    static QTemporaryDir folder;
    static bool once = [] {
        qputenv("LUMARO_SETTINGS_DIR", QFile::encodeName(folder.path()));
        return true;
    }();
    Q_UNUSED(once);
    return nuvel::SettingsManager::instance();
}

// A QML object whose one binding is a translated text of context "main".
std::unique_ptr<QObject> greeting(QQmlEngine* engine)
{
    QQmlComponent component(engine);
    component.setData("import QtQml 2.15\nQtObject { property string greeting: qsTr(\"Hello\") }",
                      QUrl(QStringLiteral("qrc:/fixture/main.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

TEST(TranslationsManagerTest, ListsFilesInNameOrderAndPicksTheStartLanguage)
{
    const QString stored = qEnvironmentVariable("STORED_LANGUAGE");
    settings()->setApplicationLanguage(stored);

    QQmlEngine engine;
    TranslationsManager manager(&engine);
    QSignalSpy languagesChanged(&manager, &TranslationsManager::languagesChanged);
    QSignalSpy languageChanged(&manager, &TranslationsManager::languageChanged);
    manager.loadLanguages();

    // One fixture code is missing from the table: its name is empty.
    const QStringList expected{QStringLiteral("Català"),  QStringLiteral("Deutsch"), QStringLiteral("English"),
                               QStringLiteral("Suomi"),   QStringLiteral("Français"), QString(),
                               QStringLiteral("繁體中文")};
    EXPECT_EQ(manager.languages(), expected);
    EXPECT_EQ(languagesChanged.count(), 1);
    EXPECT_EQ(languageChanged.count(), 1);
    EXPECT_EQ(manager.language(), qEnvironmentVariable("EXPECT_START_LANGUAGE"));
    EXPECT_EQ(greeting(&engine)->property("greeting").toString(), qEnvironmentVariable("EXPECT_GREETING"));
    // Starting does not store anything.
    EXPECT_EQ(settings()->applicationLanguage(), stored);
}

TEST(TranslationsManagerTest, SwitchingRetranslatesWithoutRestart)
{
    settings()->setApplicationLanguage(QString());
    QQmlEngine engine;
    TranslationsManager manager(&engine);
    manager.loadLanguages();
    auto object = greeting(&engine);
    ASSERT_EQ(manager.language(), QStringLiteral("Français"));
    ASSERT_EQ(object->property("greeting").toString(), QStringLiteral("Bonjour"));

    QSignalSpy languageChanged(&manager, &TranslationsManager::languageChanged);
    manager.setLanguage(QStringLiteral("Deutsch"));
    EXPECT_EQ(languageChanged.count(), 1);
    EXPECT_EQ(manager.language(), QStringLiteral("Deutsch"));
    EXPECT_EQ(settings()->applicationLanguage(), QStringLiteral("de-de"));
    EXPECT_EQ(object->property("greeting").toString(), QStringLiteral("Hallo"));
    EXPECT_EQ(QCoreApplication::translate("main", "Hello"), QStringLiteral("Hallo"));

    // Again, unknown names and the nameless file: nothing happens.
    for (const QString& name : {QStringLiteral("Deutsch"), QStringLiteral("Klingon"), QString()}) {
        manager.setLanguage(name);
        EXPECT_EQ(languageChanged.count(), 1) << name.toStdString();
    }
    EXPECT_EQ(settings()->applicationLanguage(), QStringLiteral("de-de"));

    // Through the QML property, as the interface writes it.
    EXPECT_TRUE(manager.setProperty("language", QStringLiteral("繁體中文")));
    EXPECT_EQ(object->property("greeting").toString(), QStringLiteral("你好"));
    EXPECT_EQ(settings()->applicationLanguage(), QStringLiteral("zh-tw"));

    // A file that does not load: the language is active, its texts untranslated.
    manager.setLanguage(QStringLiteral("Suomi"));
    EXPECT_EQ(manager.language(), QStringLiteral("Suomi"));
    EXPECT_EQ(object->property("greeting").toString(), QStringLiteral("Hello"));

    // A table language without a file is stored but cannot be activated.
    manager.setLanguage(QStringLiteral("日本語"));
    EXPECT_EQ(manager.language(), QStringLiteral("Suomi"));
    EXPECT_EQ(settings()->applicationLanguage(), QStringLiteral("ja-jp"));
}

TEST(TranslationsManagerTest, LanguageTable)
{
    EXPECT_EQ(TranslationsManager::codeOfFile(QStringLiteral("receiverbase_en-gb.qm")), QStringLiteral("en-gb"));
    EXPECT_EQ(TranslationsManager::codeOfFile(QStringLiteral("receiver_base_nb-no.v2.qm")), QStringLiteral("nb-no"));
    const struct {
        const char* code;
        QString name;
    } rows[] = {
        {"en-gb", QStringLiteral("English")},       {"ca-es", QStringLiteral("Català")},
        {"nb-no", QStringLiteral("Norsk Bokmål")},  {"vi-vn", QStringLiteral("Tiếng Việt")},
        {"el-gr", QStringLiteral("Ελληνικά")},      {"uk-ua", QStringLiteral("Українська")},
        {"zh-cn", QStringLiteral("简体中文")},      {"ja-jp", QStringLiteral("日本語")},
        {"pl-pl", QStringLiteral("Polskie")},       {"sl-si", QStringLiteral("Slovenščina")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TranslationsManager::nameForCode(QLatin1String(row.code)), row.name);
        EXPECT_EQ(TranslationsManager::codeForName(row.name), QLatin1String(row.code));
    }
    EXPECT_TRUE(TranslationsManager::nameForCode(QStringLiteral("xx-yy")).isEmpty());
    EXPECT_TRUE(TranslationsManager::nameForCode(QStringLiteral("EN-GB")).isEmpty());
}

} // namespace
