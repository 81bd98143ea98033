#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTranslator>

class QQmlEngine;

namespace nuvel {

// The interface language (QML singleton "TranslatorManager"): the languages
// whose translation files the program carries in ":/translations", the start
// language and switching at run time without a restart. One per QML engine;
// GUI thread.
class TranslationsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QStringList languages READ languages NOTIFY languagesChanged)

public:
    // engine: re-evaluates its translated bindings after a change; not owned.
    explicit TranslationsManager(QQmlEngine* engine);
    ~TranslationsManager() override;

    QString language() const { return m_language; }
    QStringList languages() const { return m_languages; }

    // Builds the language list and activates the start language: the stored
    // one, else the system locale's, else English. Call once per engine.
    Q_INVOKABLE void loadLanguages();
    void setLanguage(const QString& name);

    // Display name of a language code ("de-de" gives "Deutsch"); empty when unknown.
    static QString nameForCode(const QString& code);
    // The first code whose display name is name; empty when none.
    static QString codeForName(const QString& name);
    // "receiverbase_en-gb.qm" gives "en-gb".
    static QString codeOfFile(const QString& fileName);

Q_SIGNALS:
    void languageChanged();
    void languagesChanged();

private:
    void activate(const QString& name);

    QQmlEngine* engine;
    QTranslator translator;
    QStringList m_languages;
    QHash<QString, QString> files; // display name to translation file path
    QString m_language;
};

} // namespace nuvel
