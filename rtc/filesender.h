#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUuid>

#include <optional>

namespace qvrtc {

// Reads one local file from disk and cuts it into chunk frames, one at a
// time, so only the chunk being sent is held in memory. A file of 0 bytes
// gives one empty final chunk.
class FileSender
{
public:
    struct Chunk
    {
        QByteArray frame;
        quint32 sentBytes = 0;
        quint32 totalBytes = 0;
        bool last = false;
        bool cancelled = false;
    };

    FileSender(const QUuid& fileId, const QString& path);

    // NoError, ReadFileError when the file cannot be read, InvalidSizeError
    // when its size or name does not fit the frame's fields.
    int open();
    bool finished() const { return done; }
    // The next chunk; empty when the file cannot be read any further.
    std::optional<Chunk> next();
    // A chunk without data that tells the remote party the transfer ended.
    Chunk cancelChunk() const;

    const QUuid& fileId() const { return id; }

private:
    Chunk chunk(const QByteArray& data, bool last, bool cancelled) const;

    const QUuid id;
    QFile file;
    QString name;
    QString suffix;
    quint32 size = 0;
    quint32 offset = 0;
    int chunkBytes = 0;
    bool done = false;
};

} // namespace qvrtc
