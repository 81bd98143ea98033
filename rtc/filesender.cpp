/*
 * Reads a local file piece by piece and wraps each piece in an encoded frame. open() has to return
 * NoError before next() is used, because it sets the size and chunk length that next() works from.
 * next() moves offset forward until it reaches size.
 */
#include "rtc/filesender.h"

#include "rtc/datachannelerror.h"
#include "rtc/datachannelframe.h"
#include "rtc/receivedfilename.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace qvrtc {

FileSender::FileSender(const QUuid& fileId, const QString& path)
    : id(fileId)
    , file(path)
    , name(QFileInfo(path).fileName())
    , suffix(ReceivedFileName::suffixOf(QFileInfo(path).fileName()))
{
}

int FileSender::open()
{
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << Q_FUNC_INFO << "Couldn't open file.";
        return ReadFileError;
    }
    // Sizes and offsets travel in 32 bits.
    if (file.size() > qint64(std::numeric_limits<quint32>::max())) {
        qWarning() << Q_FUNC_INFO << "File" << id << "is too large to send:" << file.size() << "bytes";
        return InvalidSizeError;
    }
    // The name and suffix go along with every chunk, so they reduce the room left for data.
    chunkBytes = DataChannelFrame::chunkDataBytes(name, suffix);
    if (chunkBytes <= 0) {
        qWarning() << Q_FUNC_INFO << "The name of file" << id << "leaves no room for data";
        return InvalidSizeError;
    }
    size = quint32(file.size());
    return NoError;
}

std::optional<FileSender::Chunk> FileSender::next()
{
    if (done)
        return std::nullopt;
    // A file of 2500 bytes with chunkBytes at 1000 gives 1000, 1000 and 500, the third marked
    // last.
    const quint32 length = std::min<quint32>(quint32(chunkBytes), size - offset);
    qDebug() << Q_FUNC_INFO << "File id: " << id << ", name: " << name;
    // A short read, for example when the file shrank after open(), returns empty with done still
    // false, so finished() tells failure from a normal end.
    QByteArray data = file.read(length);
    if (data.size() != int(length)) {
        qWarning() << Q_FUNC_INFO << "Reading file" << id << "failed at" << offset << file.errorString();
        return std::nullopt;
    }
    offset += length;
    done = offset == size;
    return chunk(data, done, false);
}

FileSender::Chunk FileSender::cancelChunk() const
{
    return chunk(QByteArray(), false, true);
}

FileSender::Chunk FileSender::chunk(const QByteArray& data, bool last, bool cancelled) const
{
    DataChannelFileEvent event;
    event.totalBytes = size;
    event.sentBytes = offset;
    event.last = last;
    event.cancelled = cancelled;
    event.fileId = id;
    event.fileName = name;
    event.suffix = suffix;
    event.data = data;
    return Chunk {DataChannelFrame::encode(event), offset, size, last, cancelled};
}

} // namespace qvrtc
