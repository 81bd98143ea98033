#pragma once

#include <QObject>
#include <QString>

namespace nuvel {

// The receiver's own version and, with the update service, the state of its
// updates. A singleton on the GUI thread.
class VersionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(QString codeHash READ codeHash NOTIFY codeHashChanged)
    Q_PROPERTY(int buildNumber READ buildNumber NOTIFY buildNumberChanged)

public:
    static VersionManager* instance();

    QString currentVersion() const { return m_currentVersion; }
    QString codeHash() const { return m_codeHash; }
    int buildNumber() const { return m_buildNumber; }

Q_SIGNALS:
    void currentVersionChanged();
    void codeHashChanged();
    void buildNumberChanged();

private:
    VersionManager();

    QString m_currentVersion;
    QString m_codeHash;
    int m_buildNumber = 0;
};

} // namespace nuvel
