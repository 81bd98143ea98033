#pragma once

#include <QObject>
#include <QString>

namespace nuvel {

// One removable volume of the file browser: its shown name and its root URL.
class StorageItemInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString rootPath READ rootPath WRITE setRootPath NOTIFY rootPathChanged)
public:
    explicit StorageItemInfo(QObject* parent = nullptr);

    QString displayName() const { return m_displayName; }
    QString rootPath() const { return m_rootPath; }
    void setDisplayName(const QString& displayName);
    void setRootPath(const QString& rootPath);

Q_SIGNALS:
    void displayNameChanged();
    void rootPathChanged();

private:
    QString m_displayName;
    QString m_rootPath;
};

} // namespace nuvel
