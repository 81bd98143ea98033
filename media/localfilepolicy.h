#pragma once

#include <QString>
#include <QStringList>

namespace nuvel::media {

// Which of the receiver's own files the receiver's user may not share: the
// program's data, settings-store and certificate folders and its key file.
// Every attendee gets a shared file, so the check is made on canonical
// paths, which no link or ".." gets around.
class LocalFilePolicy
{
public:
    // The folders and the key file of this run's environment and settings.
    static LocalFilePolicy fromEnvironment();

    void protectFolder(const QString& folder);
    void protectFile(const QString& file);

    // True when path lies in a protected folder or is a protected file; a
    // path that cannot be resolved is refused too.
    [[nodiscard]] bool refuses(const QString& path) const;

private:
    QStringList m_folders;
    QStringList m_files;
};

} // namespace nuvel::media
