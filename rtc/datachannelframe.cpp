/*
 * Packs file chunks, texts and raw data into data-channel messages and unpacks them again. Text
 * and raw data share one layout, handled by encodePayload and readPayload, while file chunks have
 * a longer header with their own encode and readFile. The readers check the kind and the length
 * fields against the real frame size before they copy payload bytes, and return nullopt on a
 * mismatch. No state is kept between calls.
 */
#include "rtc/datachannelframe.h"

#include <QtEndian>

namespace qvrtc {

namespace {

// Seven 32-bit fields come first, 7 * 4 = 28 bytes, then one byte for each flag, which makes the
// 30-byte header.
constexpr int kLastOffset = 28;
constexpr int kCancelledOffset = 29;

void appendU32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Does no bounds check: the caller must have made sure that the frame holds at least offset + 4
// bytes.
quint32 u32At(const QByteArray& frame, int offset)
{
    return qFromLittleEndian<quint32>(frame.constData() + offset);
}

// Text fields end at their first zero byte.
QString utf8UpToZero(const char* data, int size)
{
    return QString::fromUtf8(data, int(qstrnlen(data, uint(size))));
}

QByteArray encodePayload(quint32 kind, const QByteArray& payload)
{
    QByteArray out;
    out.reserve(8 + payload.size());
    appendU32(out, kind);
    appendU32(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

std::optional<QByteArray> readPayload(const QByteArray& frame, quint32 kind)
{
    if (frame.size() < 8 || u32At(frame, 0) != kind)
        return std::nullopt;
    // Held in 64 bits so that 8 + length cannot wrap around: a length of 4294967295 is compared as
    // 4294967303 and refused. Bytes after the stated payload are tolerated and ignored.
    const quint64 length = u32At(frame, 4);
    if (8 + length > quint64(frame.size()))
        return std::nullopt;
    return frame.mid(8, int(length));
}

} // namespace

QByteArray DataChannelFrame::encode(const DataChannelFileEvent& event)
{
    const QByteArray id = event.fileId.toByteArray(QUuid::WithoutBraces);
    const QByteArray name = event.fileName.toUtf8();
    const QByteArray suffix = event.suffix.toUtf8();
    QByteArray out;
    // The sizes are those of the UTF-8 bytes, not of the characters, and the order of the appends
    // below must match the offsets that readFile uses.
    out.reserve(kFileHeaderBytes + id.size() + name.size() + suffix.size() + event.data.size());
    appendU32(out, FileChunk);
    appendU32(out, event.totalBytes);
    appendU32(out, event.sentBytes);
    appendU32(out, quint32(event.data.size()));
    appendU32(out, quint32(id.size()));
    appendU32(out, quint32(name.size()));
    appendU32(out, quint32(suffix.size()));
    out.append(char(event.last ? 1 : 0));
    out.append(char(event.cancelled ? 1 : 0));
    out.append(id);
    out.append(name);
    out.append(suffix);
    out.append(event.data);
    return out;
}

QByteArray DataChannelFrame::encodeText(const QString& text)
{
    return encodePayload(Text, text.toUtf8());
}

QByteArray DataChannelFrame::encodeRawData(const QByteArray& data)
{
    return encodePayload(RawData, data);
}

int DataChannelFrame::chunkDataBytes(const QString& fileName, const QString& suffix)
{
    // With the name "a.txt" and the suffix "txt" this is 16336 - 5 - 3 = 16328. Once name and
    // suffix use up the room, the result is zero or negative.
    return kChunkRoom - fileName.toUtf8().size() - suffix.toUtf8().size();
}

quint32 DataChannelFrame::kind(const QByteArray& frame)
{
    return frame.size() < 4 ? 0 : u32At(frame, 0);
}

std::optional<DataChannelFileEvent> DataChannelFrame::readFile(const QByteArray& frame)
{
    if (frame.size() < kFileHeaderBytes || u32At(frame, 0) != FileChunk)
        return std::nullopt;
    const quint64 chunkSize = u32At(frame, 12);
    const quint64 idSize = u32At(frame, 16);
    const quint64 nameSize = u32At(frame, 20);
    const quint64 suffixSize = u32At(frame, 24);
    if (idSize != quint64(kFileIdBytes))
        return std::nullopt;
    // Summed in 64 bits: four 32-bit fields cannot wrap around.
    if (quint64(kFileHeaderBytes) + idSize + nameSize + suffixSize + chunkSize != quint64(frame.size()))
        return std::nullopt;
    DataChannelFileEvent event;
    event.totalBytes = u32At(frame, 4);
    event.sentBytes = u32At(frame, 8);
    event.last = frame.at(kLastOffset) != 0;
    event.cancelled = frame.at(kCancelledOffset) != 0;
    int cursor = kFileHeaderBytes;
    event.fileId = QUuid::fromString(QLatin1String(frame.constData() + cursor, kFileIdBytes));
    if (event.fileId.isNull())
        return std::nullopt;
    cursor += kFileIdBytes;
    event.fileName = utf8UpToZero(frame.constData() + cursor, int(nameSize));
    cursor += int(nameSize);
    event.suffix = utf8UpToZero(frame.constData() + cursor, int(suffixSize));
    cursor += int(suffixSize);
    event.data = frame.mid(cursor, int(chunkSize));
    return event;
}

std::optional<DataChannelTextEvent> DataChannelFrame::readText(const QByteArray& frame)
{
    const std::optional<QByteArray> payload = readPayload(frame, Text);
    if (!payload)
        return std::nullopt;
    return DataChannelTextEvent {utf8UpToZero(payload->constData(), payload->size())};
}

std::optional<DataChannelRawDataEvent> DataChannelFrame::readRawData(const QByteArray& frame)
{
    const std::optional<QByteArray> payload = readPayload(frame, RawData);
    if (!payload)
        return std::nullopt;
    return DataChannelRawDataEvent {*payload};
}

void DataChannelFrame::setCancelled(QByteArray& frame)
{
    // Only the length is checked, not the kind, so the caller must pass a file frame. Writing
    // detaches the array, so other copies of the frame keep their old byte.
    if (frame.size() > kCancelledOffset)
        frame[kCancelledOffset] = 1;
}

} // namespace qvrtc
