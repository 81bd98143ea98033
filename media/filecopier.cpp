/*
 * Copies a file on a worker thread: run() carries out copy() and then reports the result once,
 * whether the copy succeeded, failed or was canceled. copy() moves one chunk per pass, looks at
 * the cancel flag before each read and reports the running total after each write. Once the
 * destination is open, failures leave through one lambda that closes and removes it.
 */
#include "media/filecopier.h"

#include <QDebug>
#include <QFile>

#include <vector>

namespace nuvel::media {

FileCopier::FileCopier(const MediaPtr& media, const QString& source, const QString& destination, QObject* parent)
    : QThread(parent)
    , m_media(media)
    , m_id(media ? media->id() : QString())
    , m_source(source)
    , m_destination(destination)
{
    // The item crosses back to the owner's thread with the result.
    qRegisterMetaType<MediaPtr>();
}

void FileCopier::run()
{
    const bool ok = copy();
    Q_EMIT copyFinished(m_media, ok);
}

bool FileCopier::copy()
{
    QFile source(m_source);
    QFile destination(m_destination);
    if (!source.exists() || !source.open(QIODevice::ReadOnly))
        return false;
    if (!destination.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const auto fail = [&](const char* cause) {
        qDebug() << "[Media player] File copy has failed:" << cause;
        destination.close();
        destination.remove();
        return false;
    };
    const qint64 size = source.size();
    std::vector<char> buffer(static_cast<size_t>(kChunkSize));
    qint64 copied = 0;
    // Up to and including size: a whole number of chunks ends with an empty read.
    for (qint64 offset = 0; offset <= size; offset += kChunkSize) {
        if (m_canceling.load())
            return fail("copy canceled by the user.");
        // The last read may be short: 2.5 MiB takes three passes, at offsets 0, 1 MiB and 2 MiB,
        // and the third returns 0.5 MiB.
        const qint64 read = source.read(buffer.data(), kChunkSize);
        if (read < 0)
            return fail("cannot read the original.");
        if (read > 0 && destination.write(buffer.data(), read) != read)
            return fail("cannot write the copy.");
        copied += read;
        Q_EMIT copyProgress(m_id, static_cast<uint>(copied));
    }
    if (!destination.flush())
        return fail("cannot write the copy.");
    destination.close();
    // Asks for both sizes anew, so an original whose length changed during the copy can be noticed
    // too.
    if (destination.size() != source.size())
        return fail("different size between copy and original.");
    if (!destination.open(QIODevice::ReadOnly))
        return fail("cannot open result file.");
    return true;
}

} // namespace nuvel::media
