/*
 * Stores a download piece by piece in a folder of its own and decides whether it may be started.
 * create() comes first, then append() for each piece, then finish(), which closes the file and
 * gives the verdict. append() keeps two flags, for too many bytes and for a failed write, that
 * stop later writes and that finish() turns into its verdict. The folder lasts until discard() or
 * the destructor, so the package has to stay alive while its file is in use.
 */
#include "services/updatepackage.h"

#include <QDebug>
#include <QDir>

#include <fcntl.h>
#include <unistd.h>

namespace nuvel {

namespace {

constexpr qint64 kReadBackChunk = 1 << 20;

QByteArray md5OfFile(const QString& path, qint64* size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray chunk;
    *size = 0;
    // read() returns an empty array at the end of the file and on an error alike, so error() is
    // asked after the loop.
    while (!(chunk = file.read(kReadBackChunk)).isEmpty()) {
        md5.addData(chunk);
        *size += chunk.size();
    }
    if (file.error() != QFileDevice::NoError)
        return {};
    return md5.result().toHex();
}

} // namespace

UpdatePackage::UpdatePackage(qint64 expectedSize, const QString& expectedMd5)
    : m_expectedSize(expectedSize)
    , m_expectedMd5(expectedMd5.toLatin1())
{
}

UpdatePackage::~UpdatePackage() { discard(); }

bool UpdatePackage::create(const QString& fileName)
{
    // QTemporaryDir makes its folder with mode 0700 and a random name.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/update-XXXXXX"));
    if (!m_folder->isValid()) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot create the download folder:"
                   << m_folder->errorString();
        m_folder.reset();
        return false;
    }
    m_path = m_folder->filePath(fileName);
    // O_EXCL and O_NOFOLLOW refuse a name that already exists, a symbolic link included. O_CLOEXEC
    // keeps the writable descriptor out of programs started later; Linux does not execute a file
    // that is open for writing.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0700);
    if (fd < 0 || !m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot create the package file:" << m_path;
        if (fd >= 0)
            ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool UpdatePackage::append(const char* data, qint64 size)
{
    if (m_oversize || m_writeFailed || !m_file.isOpen())
        return false;
    // The piece is refused whole: with 1000 bytes announced and 900 written, 100 more fit, while
    // 101 set the flag and write nothing.
    if (size > m_expectedSize - m_written) {
        m_oversize = true;
        return false;
    }
    if (m_file.write(data, size) != size) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot write the package:" << m_file.errorString();
        m_writeFailed = true;
        return false;
    }
    m_md5.addData(data, int(size));
    m_written += size;
    return true;
}

UpdatePackage::Verdict UpdatePackage::finish()
{
    if (m_oversize)
        return Verdict::IncorrectSize;
    if (m_writeFailed || !m_file.isOpen())
        return Verdict::WriteFailed;
    // The result is kept because close() ignores the errors of its own flush.
    const bool flushed = m_file.flush();
    m_file.close();
    if (!flushed || m_file.error() != QFileDevice::NoError)
        return Verdict::WriteFailed;
    if (m_written != m_expectedSize)
        return Verdict::IncorrectSize;
    if (m_md5.result().toHex() != m_expectedMd5)
        return Verdict::Corrupt;
    // Stays -1 when the file cannot be opened, so the size test below fails as well as the digest
    // test.
    qint64 size = -1;
    const QByteArray digest = md5OfFile(m_path, &size);
    if (size != m_expectedSize || digest != m_expectedMd5) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: The stored package does not match what was downloaded";
        return Verdict::RecheckFailed;
    }
    return Verdict::Verified;
}

void UpdatePackage::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_folder)
        m_folder->remove();
    m_folder.reset();
}

} // namespace nuvel
