/*
 * Offers the interface languages found among the embedded translation files and switches between
 * them at run time. loadLanguages fills the name list and the map from name to file, then
 * activates the start language; setLanguage later stores a new choice and activates it. Both go
 * through activate, which looks the name up in that map, so loadLanguages has to run first. QML
 * works with display names while the settings hold codes, and the language table converts between
 * the two.
 */
#include "app/core/translationsmanager.h"

#include "app/core/settingsmanager.h"
#include "app/core/usagereporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QQmlEngine>

namespace nuvel {

namespace {

struct Language
{
    const char* code;
    const char* name; // UTF-8
};

// Codes are lower case with a hyphen, because nameForCode compares them exactly. Names must differ
// from each other, since codeForName and the file map use them as keys.
const Language kLanguages[] = {
    {"en-gb", "English"},
    {"fr-fr", "Français"},
    {"de-de", "Deutsch"},
    {"ja-jp", "日本語"},
    {"ru-ru", "Русский"},
    {"es-es", "Español"},
    {"zh-cn", "简体中文"},
    {"zh-tw", "繁體中文"},
    {"et-ee", "Eesti"},
    {"vi-vn", "Tiếng Việt"},
    {"cs-cz", "Čeština"},
    {"da-dk", "Dansk"},
    {"fi-fi", "Suomi"},
    {"it-it", "Italiano"},
    {"nl-nl", "Nederlands"},
    {"pl-pl", "Polskie"},
    {"sl-si", "Slovenščina"},
    {"sv-se", "Svenska"},
    {"el-gr", "Ελληνικά"},
    {"ca-es", "Català"},
    {"hu-hu", "Magyar"},
    {"lt-lt", "Lietuvių"},
    {"nb-no", "Norsk Bokmål"},
    {"nn-no", "Norsk Nynorsk"},
    {"pt-pt", "Português"},
    {"ro-ro", "Română"},
    {"sk-sk", "Slovenčina"},
    {"tr-tr", "Türkçe"},
    {"uk-ua", "Українська"},
};

const char* const kDefaultCode = "en-gb";
const QString kTranslationsFolder = QStringLiteral(":/translations");

QString storedLanguageCode()
{
    return SettingsManager::instance()->applicationLanguage();
}

void storeLanguageCode(const QString& code)
{
    SettingsManager::instance()->setApplicationLanguage(code);
}

} // namespace

TranslationsManager::TranslationsManager(QQmlEngine* engine)
    : engine(engine)
{
}

TranslationsManager::~TranslationsManager()
{
    QCoreApplication::removeTranslator(&translator);
}

QString TranslationsManager::nameForCode(const QString& code)
{
    for (const Language& language : kLanguages) {
        if (code == QLatin1String(language.code))
            return QString::fromUtf8(language.name);
    }
    return QString();
}

QString TranslationsManager::codeForName(const QString& name)
{
    for (const Language& language : kLanguages) {
        if (name == QString::fromUtf8(language.name))
            return QString::fromLatin1(language.code);
    }
    return QString();
}

QString TranslationsManager::codeOfFile(const QString& fileName)
{
    // Takes the part after the last underscore, up to the next dot. Without an underscore
    // lastIndexOf gives -1, so the search starts at 0 and the whole base name comes back.
    return fileName.mid(fileName.lastIndexOf(QLatin1Char('_')) + 1).section(QLatin1Char('.'), 0, 0);
}

void TranslationsManager::loadLanguages()
{
    const QFileInfoList entries =
        QDir(kTranslationsFolder).entryInfoList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name);

    QString startCode = storedLanguageCode();
    // A stored code that the table does not know counts as not stored. The system locale is
    // brought into the table's form: "de_DE" becomes "de-de".
    if (startCode.isEmpty() || nameForCode(startCode).isEmpty())
        startCode = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-')).toLower();

    // Stays in force unless a file with the start code turns up below, so a known language without
    // a file also ends in English.
    QString startName = nameForCode(QLatin1String(kDefaultCode));
    for (const QFileInfo& entry : entries) {
        const QString code = codeOfFile(entry.fileName());
        const QString name = nameForCode(code);
        files[name] = entry.absoluteFilePath();
        m_languages.append(name);
        if (code == startCode)
            startName = name;
    }
    Q_EMIT languagesChanged();
    activate(startName);
}

void TranslationsManager::activate(const QString& name)
{
    const auto file = files.constFind(name);
    // Without a file for the name, the current translator and language stay as they are and no
    // signal goes out.
    if (file == files.constEnd())
        return;
    // The one translator object is reused, so it is taken out before its content is replaced and
    // installed again afterwards.
    QCoreApplication::removeTranslator(&translator);
    // A file that does not load leaves the translator empty: texts stay untranslated.
    if (!translator.load(file.value()))
        qWarning() << Q_FUNC_INFO << "Cannot load translation file" << file.value();
    QCoreApplication::installTranslator(&translator);
    // Set before the signal, so that a handler reading the property gets the new name. This also
    // happens when the file did not load.
    m_language = name;
    Q_EMIT languageChanged();
    if (engine)
        engine->retranslate();
}

void TranslationsManager::setLanguage(const QString& name)
{
    if (name == m_language)
        return;
    const QString code = codeForName(name);
    if (code.isEmpty())
        return;
    // The code is stored rather than the name, because loadLanguages looks the stored value up by
    // code.
    storeLanguageCode(code);
    activate(name);
    // Only a change made here is reported; the start language goes straight to activate.
    if (UsageReporter* reporter = UsageReporter::installed())
        reporter->languageChanged();
}

} // namespace nuvel
