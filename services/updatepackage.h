#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace nuvel {

// One downloaded installation package on its way to the installer: written as
// it arrives into a fresh private folder, hashed on the way, then read back
// and checked again, so the file that is started is the file that was checked.
// The folder and the file go when the package is destroyed or discarded.
class UpdatePackage
{
public:
    enum class Verdict { Verified, IncorrectSize, Corrupt, WriteFailed, RecheckFailed };

    // expectedSize and expectedMd5 (lowercase hexadecimal) as the service announced them.
    UpdatePackage(qint64 expectedSize, const QString& expectedMd5);
    ~UpdatePackage();
    UpdatePackage(const UpdatePackage&) = delete;
    UpdatePackage& operator=(const UpdatePackage&) = delete;

    // Creates the folder (0700, unpredictable name under the temporary folder)
    // and the file in it exclusively (0700). fileName must be a plain base name.
    [[nodiscard]] bool create(const QString& fileName);

    // Appends a piece of the body; false once the announced size is passed or
    // a write failed, after which nothing more is written.
    [[nodiscard]] bool append(const char* data, qint64 size);
    bool oversize() const { return m_oversize; }
    qint64 written() const { return m_written; }

    // Closes the file and checks size and digest of what was streamed and then
    // of the file read back.
    [[nodiscard]] Verdict finish();

    // Removes file and folder now.
    void discard();

    QString path() const { return m_path; }

private:
    qint64 m_expectedSize;
    QByteArray m_expectedMd5;
    std::unique_ptr<QTemporaryDir> m_folder;
    QFile m_file;
    QString m_path;
    QCryptographicHash m_md5{QCryptographicHash::Md5};
    qint64 m_written = 0;
    bool m_oversize = false;
    bool m_writeFailed = false;
};

} // namespace nuvel
