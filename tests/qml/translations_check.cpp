// The translation files against the texts of the QML folder, and the compiled
// translations as the program carries them. The system locale comes from the
// test's registration (LC_ALL and LANG name a language the program lacks).
#include "app/core/settingsmanager.h"
#include "app/core/translationsmanager.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// LUMARO_SOURCE_DIR is a string literal from the build, joined to "/qml" at compile time, so the
// tests read the source tree itself and must write only to copies of it.
const QString kQmlDir = QStringLiteral(LUMARO_SOURCE_DIR "/qml");
// Built from kQmlDir, so it has to stay below it: constants of one source file are initialised
// from top to bottom.
const QString kTsDir = kQmlDir + QStringLiteral("/translations");

// Keep the codes in alphabetical order. The README's list is compared with them in this order, and
// the compiled files are sorted by name before they are compared.
const QStringList kCodes = {"ca-es", "cs-cz", "da-dk", "de-de", "el-gr", "en-gb", "es-es", "et-ee", "fi-fi", "fr-fr",
                            "hu-hu", "it-it", "ja-jp", "lt-lt", "nb-no", "nl-nl", "nn-no", "pl-pl", "pt-pt", "ro-ro",
                            "ru-ru", "sk-sk", "sl-si", "sv-se", "tr-tr", "uk-ua", "vi-vn", "zh-cn", "zh-tw"};

// The update the developers run by hand, over copies of the files.
void runUpdate(const QString& sources, const QString& tsDir)
{
    // The script runs from the source tree, while --sources and --ts-dir name the caller's
    // folders.
    testing_tools::runTool(QStringLiteral("/usr/bin/python3"),
                           {kTsDir + QStringLiteral("/update.py"), QStringLiteral("--lupdate"),
                            QStringLiteral(LUMARO_LUPDATE), QStringLiteral("--sources"), sources,
                            QStringLiteral("--ts-dir"), tsDir});
}

// With folder "/tmp/ts" and code "de-de" this gives "/tmp/ts/receiverbase_de-de.ts". Both values
// go in with one arg() call, so a "%2" inside the folder's name would not be replaced.
QString tsFile(const QString& folder, const QString& code)
{
    return QStringLiteral("%1/receiverbase_%2.ts").arg(folder, code);
}

struct Message {
    QString source;
    QString translation;
    bool finished = false;
    // Vanished and obsolete messages keep a translation of a text that is gone.
    bool gone = false;
};

// Reads the messages in file order, gone ones included. A source or translation element belongs to
// the message opened last, and one that comes before any message is skipped.
QList<Message> messages(const QString& path)
{
    QList<Message> found;
    QXmlStreamReader xml(testing_tools::readFile(path));
    // atEnd() is also true after a parse error, so broken XML ends the loop early with the
    // messages found so far; the check after the loop reports it.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("message")) {
            found.append(Message());
        } else if (xml.name() == QLatin1String("source") && !found.isEmpty()) {
            found.last().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation") && !found.isEmpty()) {
            // The attributes have to be read before readElementText(), which moves the reader on
            // to the end tag. No type means finished; "unfinished" is live but not finished;
            // "vanished" and "obsolete" are gone and not finished either.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            found.last().finished = type.isEmpty();
            found.last().gone = type == QLatin1String("vanished") || type == QLatin1String("obsolete");
            found.last().translation = xml.readElementText();
        }
    }
    // An EXPECT, because the ASSERT macros return without a value and so fit only void functions.
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return found;
}

QList<Message> liveMessages(const QString& path)
{
    QList<Message> live = messages(path);
    live.erase(std::remove_if(live.begin(), live.end(), [](const Message& m) { return m.gone; }), live.end());
    return live;
}

// What the check asks of a folder of translation files: English complete with
// its source texts and nothing else, every language over the same texts, and
// the README's "Complete:" line naming the languages with none unfinished.
void expectCheckedState(const QString& tsDir)
{
    // All messages, not just the live ones: a vanished English text counts as unfinished and fails
    // the loop below.
    const QList<Message> english = messages(tsFile(tsDir, QStringLiteral("en-gb")));
    // Keeps an empty or nearly empty file from passing the loop without a single comparison. A
    // failure leaves only this function, and the calling test goes on.
    ASSERT_GT(english.size(), 300);
    for (const Message& message : english) {
        EXPECT_TRUE(message.finished) << message.source.toStdString();
        EXPECT_EQ(message.translation, message.source);
    }

    QStringList complete;
    for (const QString& code : kCodes) {
        const QList<Message> live = liveMessages(tsFile(tsDir, code));
        EXPECT_EQ(live.size(), english.size()) << code.toStdString();
        // all_of is true for an empty list, so it is the size comparison above that catches a file
        // without messages.
        if (std::all_of(live.begin(), live.end(), [](const Message& m) { return m.finished; }))
            complete << code;
    }
    // The README is the committed one even when tsDir is a copy, so the copy must have the same
    // complete languages as the committed line names.
    const QString readme = QString::fromUtf8(testing_tools::readFile(kTsDir + QStringLiteral("/README.md")));
    // The multiline option lets ^ and $ match at each line of the file. "Complete: en-gb, fr-fr"
    // captures "en-gb, fr-fr", which splits into two codes.
    const auto line = QRegularExpression(QStringLiteral("^Complete: (.*)$"), QRegularExpression::MultilineOption)
                          .match(readme);
    ASSERT_TRUE(line.hasMatch()) << "README.md has no line \"Complete: <codes>\"";
    EXPECT_EQ(line.captured(1).split(QStringLiteral(", ")), complete);
}

// A copy of the QML folder, each file changed by `edit`, and of the translation files.
struct Copy {
    // Declared first because the two paths below are made from it. The folder is deleted together
    // with the Copy, so the Copy must outlive every read of its files.
    QTemporaryDir dir;
    QString sources = dir.filePath(QStringLiteral("qml"));
    QString tsDir = dir.filePath(QStringLiteral("ts"));

    // `edit` gets a bare file name and the file's content, and returns what to write. It runs for
    // each file, so it must hand back unchanged those it does not mean to alter.
    explicit Copy(const std::function<QByteArray(const QString&, QByteArray)>& edit)
    {
        EXPECT_TRUE(QDir().mkpath(sources));
        EXPECT_TRUE(QDir().mkpath(tsDir));
        for (const QString& name :
             QDir(kQmlDir).entryList({QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files)) {
            testing_tools::writeFile(sources + QLatin1Char('/') + name,
                                     edit(name, testing_tools::readFile(kQmlDir + QLatin1Char('/') + name)));
        }
        // QFile::copy never overwrites, which is fine in a fresh folder; a code without a
        // committed file fails here.
        for (const QString& code : kCodes)
            EXPECT_TRUE(QFile::copy(tsFile(kTsDir, code), tsFile(tsDir, code))) << code.toStdString();
    }
};

TEST(TranslationsCheck, AnUpdateChangesNoCommittedFileEvenWhenLinesMove)
{
    // Every text two lines further down.
    Copy copy([](const QString&, QByteArray text) { return text.insert(text.indexOf('\n') + 1, "\n\n"); });
    runUpdate(copy.sources, copy.tsDir);

    // Compared byte by byte, so even a changed order or layout in a file counts as a difference.
    for (const QString& code : kCodes)
        EXPECT_EQ(testing_tools::readFile(tsFile(copy.tsDir, code)), testing_tools::readFile(tsFile(kTsDir, code)))
            << "receiverbase_" << code.toStdString() << ".ts is not what an update makes of the QML texts";
    // Finds a committed .ts file whose code is not in kCodes, which the loop above would never
    // open.
    EXPECT_EQ(QDir(kTsDir).entryList({QStringLiteral("*.ts")}, QDir::Files).size(), kCodes.size());
}

TEST(TranslationsCheck, ANewTextReachesEveryFileAndEnglishFinishesIt)
{
    // The quotes, tags and ampersand make the text pass through both QML and XML escaping before
    // it is compared.
    const QByteArray added = "    readonly property string addedForTheCheck: qsTr(\"A text <b>%1</b> & more\")\n";
    Copy copy([&added](const QString& name, QByteArray text) {
        // The last brace closes the root object, so the property becomes its last member.
        return name == QLatin1String("Strings.qml") ? text.insert(text.lastIndexOf('}'), added) : text;
    });
    runUpdate(copy.sources, copy.tsDir);

    const QString text = QStringLiteral("A text <b>%1</b> & more");
    for (const QString& code : kCodes) {
        const QList<Message> before = messages(tsFile(kTsDir, code));
        const QList<Message> after = messages(tsFile(copy.tsDir, code));
        // An ASSERT, since the loop below uses the same index in both lists.
        ASSERT_EQ(after.size(), before.size() + 1) << code.toStdString();
        for (int i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after.at(i).source, before.at(i).source);
            EXPECT_EQ(after.at(i).translation, before.at(i).translation);
            EXPECT_EQ(after.at(i).finished, before.at(i).finished);
        }
        // The new text is expected at the end, after all the earlier messages in their old order.
        EXPECT_EQ(after.last().source, text);
        const bool english = code == QLatin1String("en-gb");
        EXPECT_EQ(after.last().finished, english) << code.toStdString();
        EXPECT_EQ(after.last().translation, english ? text : QString()) << code.toStdString();
    }
}

TEST(TranslationsCheck, EnglishIsCompleteAndTheReadmeNamesTheCompleteLanguages)
{
    expectCheckedState(kTsDir);
}

TEST(TranslationsCheck, AChangedAndARemovedTextPassTheCheckAfterOneUpdate)
{
    // Only the tail of the QML text; the full one starts with "If you do nothing, ", which is put
    // in front again below.
    const QByteArray before = "a session will start automatically in %1 seconds.";
    const QByteArray after = "a session will start automatically in %1 seconds or so.";
    Copy copy([&](const QString& name, QByteArray text) {
        if (name != QLatin1String("Strings.qml"))
            return text;
        // One text is reworded, the other stays in the QML but loses its qsTr(), so it is no
        // longer a text to translate.
        return text.replace(before, after).replace("qsTr(\"Eraser\")", "\"Eraser\"");
    });
    // A person translated both texts into German before they changed.
    const QString oldText = QStringLiteral("If you do nothing, ") + QString::fromLatin1(before);
    const QString german = tsFile(copy.tsDir, QStringLiteral("de-de"));
    QByteArray file = testing_tools::readFile(german);
    for (const auto& [source, translation] :
         {std::pair{oldText, QStringLiteral("Sonst beginnt in %1 Sekunden eine Sitzung.")},
          std::pair{QStringLiteral("Eraser"), QStringLiteral("Radierer")}}) {
        // Matches the file's exact layout, line break and eight spaces included. The source goes
        // in without XML escaping, which works because neither text has a character that needs it.
        const QByteArray unfinished = "<source>" + source.toUtf8() +
                                      "</source>\n        <translation type=\"unfinished\"></translation>";
        ASSERT_EQ(file.count(unfinished), 1) << source.toStdString();
        file.replace(unfinished, "<source>" + source.toUtf8() + "</source>\n        <translation>" +
                                     translation.toUtf8() + "</translation>");
    }
    testing_tools::writeFile(german, file);
    // Has to come after the German edit, so that the update meets finished translations of texts
    // that are gone.
    runUpdate(copy.sources, copy.tsDir);

    expectCheckedState(copy.tsDir);
    const QString newText = QStringLiteral("If you do nothing, ") + QString::fromLatin1(after);
    for (const QString& code : kCodes) {
        QStringList live, gone;
        for (const Message& message : messages(tsFile(copy.tsDir, code)))
            (message.gone ? gone : live) << message.source;
        EXPECT_TRUE(live.contains(newText)) << code.toStdString();
        EXPECT_FALSE(live.contains(oldText)) << code.toStdString();
        EXPECT_FALSE(live.contains(QStringLiteral("Eraser"))) << code.toStdString();
        // Only the German translations are worth keeping; an empty one is dropped.
        const QStringList kept = code == QLatin1String("de-de") ? QStringList{QStringLiteral("Eraser"), oldText}
                                                                : QStringList();
        // Sorted to match `kept`, where "Eraser" comes before "If you do nothing".
        gone.sort();
        EXPECT_EQ(gone, kept) << code.toStdString();
    }
}

TEST(TranslationsCheck, TheProgramCarriesOneCompiledFilePerCode)
{
    QStringList held;
    for (QDirIterator it(QStringLiteral(":/translations")); it.hasNext();)
        held << QFileInfo(it.next()).fileName();
    // `expected` needs no sorting, as it follows the alphabetical kCodes.
    held.sort();
    QStringList expected;
    for (const QString& code : kCodes)
        expected << QStringLiteral("receiverbase_%1.qm").arg(code);
    EXPECT_EQ(held, expected);
}

TEST(TranslationsCheck, TheManagerListsEveryLanguageAndStartsInEnglishForAnUnknownLocale)
{
    QTemporaryDir settings;
    // Set before the manager is made, so that the settings folder is a fresh one from the start.
    qputenv("LUMARO_SETTINGS_DIR", QFile::encodeName(settings.path()));
    // Run by hand under another locale, the test stops here instead of checking a different start
    // language.
    ASSERT_EQ(qEnvironmentVariable("LANG"), QStringLiteral("xx_XX"));

    // Declared before the manager that points to it, so it is destroyed after it.
    QQmlEngine engine;
    nuvel::TranslationsManager manager(&engine);
    manager.loadLanguages();
    EXPECT_EQ(manager.languages().size(), kCodes.size());
    for (const QString& name : manager.languages())
        EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(manager.language(), QStringLiteral("English"));
    // The context is "Strings" because qsTr() uses the QML file's name without its suffix.
    EXPECT_EQ(QCoreApplication::translate("Strings", "Settings"), QStringLiteral("Settings"));
}

} // namespace
