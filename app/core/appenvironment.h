#pragma once

#include <QDir>
#include <QSslConfiguration>
#include <QString>

namespace nuvel {

// Where the program keeps its files and how it identifies itself on TLS.
// Set up once by main() on the GUI thread (logging, TLS, configuration file
// name, banner, in that order); read-only afterwards, also from the
// signalling thread.
class AppEnvironment
{
public:
    static AppEnvironment* instance();

    void setupLogging();
    void setupServerSsl(const QString& certificateChainPath, const QString& privateKeyPath);
    void setSettingsFileName(const QString& name);
    // versionText comes from the caller: the version belongs to a layer above this one.
    void logStartBanner(const QString& versionText);

    QSslConfiguration serverSslConfiguration() const { return serverSsl; }
    QString serverKeyPem() const { return m_serverKeyPem; }
    // Where setupServerSsl was told the key and the certificate chain lie.
    QString serverKeyPath() const { return m_serverKeyPath; }
    QString certificateFolder() const { return m_certificateFolder; }
    // This receiver decodes in software only.
    int hwAccSlots() const { return 0; }
    QString settingsFilePath() const;
    QDir dataFolder() const { return m_dataFolder; }
    QDir mediaFolder() const { return m_mediaFolder; }
    QDir logFolder() const { return m_logFolder; }
    QString logFilePath() const { return m_logFilePath; }

private:
    AppEnvironment() = default;

    QSslConfiguration serverSsl;
    QString m_serverKeyPem;
    QString m_serverKeyPath;
    QString m_certificateFolder;
    QString settingsFileName;
    QDir m_logFolder;
    QString m_logFilePath;
    QDir m_mediaFolder;
    QDir m_dataFolder;
};

} // namespace nuvel
