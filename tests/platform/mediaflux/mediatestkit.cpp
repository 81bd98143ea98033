/*
 * Produces test clips by running the ffmpeg program, cuts them into compressed packets, and
 * supplies the reference results decoders are held against: picture hashes and libavcodec timings.
 * The usual path is runFfmpeg to write a file, readPackets to copy its packets into memory, then a
 * decoder or one of the two timing functions. Because the packets are copies, the file may be
 * deleted before they are used. referenceMd5 and frameMd5 both give hex strings over the same
 * plane layout, so they can be compared picture by picture. The functions share no state.
 */
#include "mediatestkit.h"

#include <QCryptographicHash>
#include <QProcess>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mediatest {

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    // Merging stderr into stdout lets the single readAll below return ffmpeg's error text.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    // waitForFinished also returns false when the program could not be started, and the exit code
    // means something only after a normal exit, hence the order of the tests.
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
    // libavformat allocates the context here and frees it itself when opening fails, so the early
    // return has nothing to close.
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return packets;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        // A negative result means the end of the file as well as a read error, so a damaged file
        // gives the packets read up to that point.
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
        // framemd5 begins with '#' header lines, and the final newline leaves an empty piece after
        // the split; neither is a picture.
        if (line.startsWith('#') || line.trimmed().isEmpty())
            continue;
        hashes << QString::fromLatin1(line.split(',').last().trimmed());
    }
    return hashes;
}

QString frameMd5(const mediaflux::VideoDataFrame& frame)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Chroma sizes round up: a 159x119 picture has chroma planes of 80x60.
    const int widths[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
    const int heights[3] = {frame.height, (frame.height + 1) / 2, (frame.height + 1) / 2};
    for (int p = 0; p < 3; ++p) {
        // Hashing row by row leaves out the stride's padding, which ffmpeg's hash does not contain
        // either.
        for (int row = 0; row < heights[p]; ++row)
            md5.addData(reinterpret_cast<const char*>(frame.plane(p) + static_cast<size_t>(row) * frame.planeStride(p)),
                        widths[p]);
    }
    return QString::fromLatin1(md5.result().toHex());
}

std::vector<std::vector<uint8_t>> benchStream1080p()
{
    // The directory and the clip vanish on return; the packets are copies and outlive them.
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.h264");
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v", "60", "-c:v", "libx264", "-preset",
               "veryfast", "-profile:v", "high", "-pix_fmt", "yuv420p", "-f", "h264", path});
    return readPackets(path);
}

double rawDecodeSeconds(const std::vector<std::vector<uint8_t>>& packets, int threads, bool lowDelay, int* pictures)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Slice threads work within one picture, so unlike frame threads they add no pictures of
    // delay.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = threads;
    if (lowDelay)
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    *pictures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& bytes : packets) {
        packet->data = const_cast<uint8_t*>(bytes.data());
        packet->size = static_cast<int>(bytes.size());
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) >= 0)
            ++*pictures;
    }
    // A null packet makes the decoder give up the pictures it still holds for reordering, and this
    // stays inside the timed span.
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) >= 0)
        ++*pictures;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return seconds;
}

std::vector<double> rawPictureDecodeSeconds(const std::vector<std::vector<uint8_t>>& packets,
                                            mediaflux::VideoCodec codec)
{
    const AVCodec* decoder
        = avcodec_find_decoder(codec == mediaflux::VIDEO_CODEC_VP8 ? AV_CODEC_ID_VP8 : AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    context->thread_type = FF_THREAD_SLICE;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<double> seconds;
    for (const auto& bytes : packets) {
        packet->data = const_cast<uint8_t*>(bytes.data());
        packet->size = static_cast<int>(bytes.size());
        // The clock covers sending one packet and fetching whatever pictures it releases. With no
        // flush after the loop, the result has one entry per packet.
        const auto start = std::chrono::steady_clock::now();
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) >= 0) {
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return seconds;
}

} // namespace mediatest
