#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace qvrtc {

// Kind 1: one piece of a file.
struct DataChannelFileEvent
{
    quint32 totalBytes = 0;
    quint32 sentBytes = 0;
    bool last = false;
    bool cancelled = false;
    QUuid fileId;
    QString fileName;
    QString suffix;
    QByteArray data;
};

// Kind 2: UTF-8 text.
struct DataChannelTextEvent
{
    QString text;
};

// Kind 3: opaque bytes.
struct DataChannelRawDataEvent
{
    QByteArray data;
};

// One data-channel message. All integers are 32-bit little-endian:
// kind, then for kinds 2 and 3 a length and the payload; for kind 1
// totalBytes, sentBytes, chunkSize, fileIdSize, fileNameSize, suffixSize,
// last and cancelled bytes, the id text, the name, the suffix, the data.
class DataChannelFrame
{
public:
    enum Kind : quint32 { FileChunk = 1, Text = 2, RawData = 3 };

    static constexpr int kFileHeaderBytes = 30;
    static constexpr int kFileIdBytes = 36;
    // Name, suffix and data of one chunk share this room, so a full chunk
    // frame is kFileHeaderBytes + kFileIdBytes + kChunkRoom = 16402 bytes.
    static constexpr int kChunkRoom = 16336;
    static constexpr int kMaxFileFrameBytes = kFileHeaderBytes + kFileIdBytes + kChunkRoom;

    static QByteArray encode(const DataChannelFileEvent& event);
    static QByteArray encodeText(const QString& text);
    static QByteArray encodeRawData(const QByteArray& data);
    // Bytes of file data a chunk of this file carries.
    static int chunkDataBytes(const QString& fileName, const QString& suffix);

    // Kind of a frame, or 0 when it is shorter than the kind field.
    static quint32 kind(const QByteArray& frame);
    // Each refuses a frame of another kind, a field that points past the
    // end, or (for files) an id that is not 36 characters of a valid id.
    static std::optional<DataChannelFileEvent> readFile(const QByteArray& frame);
    static std::optional<DataChannelTextEvent> readText(const QByteArray& frame);
    static std::optional<DataChannelRawDataEvent> readRawData(const QByteArray& frame);

    // Sets the cancelled byte of a kind-1 frame in place.
    static void setCancelled(QByteArray& frame);
};

} // namespace qvrtc
