#include "mediatestkit.h"

#include <QCryptographicHash>
#include <QProcess>

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mediatest {

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(180000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg %s failed: %s\n", qPrintable(arguments.join(' ')),
                     ffmpeg.readAll().constData());
        return false;
    }
    return true;
}

std::vector<std::vector<uint8_t>> readPackets(const QString& path)
{
    std::vector<std::vector<uint8_t>> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return packets;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return packets;
}

QStringList referenceMd5(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", path, "-pix_fmt", "yuv420p",
                                            "-f", "framemd5", "-"});
    QStringList hashes;
    if (!ffmpeg.waitForFinished(180000) || ffmpeg.exitCode() != 0)
        return hashes;
    for (const QByteArray& line : ffmpeg.readAllStandardOutput().split('\n')) {
        if (line.startsWith('#') || line.trimmed().isEmpty())
            continue;
        hashes << QString::fromLatin1(line.split(',').last().trimmed());
    }
    return hashes;
}

QString frameMd5(const mediaflux::VideoDataFrame& frame)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    const int widths[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
    const int heights[3] = {frame.height, (frame.height + 1) / 2, (frame.height + 1) / 2};
    for (int p = 0; p < 3; ++p) {
        for (int row = 0; row < heights[p]; ++row)
            md5.addData(reinterpret_cast<const char*>(frame.plane(p) + static_cast<size_t>(row) * frame.planeStride(p)),
                        widths[p]);
    }
    return QString::fromLatin1(md5.result().toHex());
}

} // namespace mediatest
