#pragma once

// Test media made on the spot with the ffmpeg command line, and read back
// with libavformat, so decoders see exactly what ffmpeg itself decodes.
#include "platform/mediaflux/videoframe.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace mediatest {

// Runs ffmpeg with the given arguments; false (and the log on stderr) on failure.
bool runFfmpeg(const QStringList& arguments);

// The compressed pictures of a stream file (raw H.264 or IVF), in file order.
std::vector<std::vector<uint8_t>> readPackets(const QString& path);

// ffmpeg's own decode of the stream: one MD5 per picture.
QStringList referenceMd5(const QString& path);

// The benchmarks' stream: 60 pictures of 1080p H.264 (High profile, B-frames).
std::vector<std::vector<uint8_t>> benchStream1080p();

// The benchmarks' baseline: libavcodec alone decoding H.264 packets with
// `threads` slice threads, flushed at the end; seconds taken.
double rawDecodeSeconds(const std::vector<std::vector<uint8_t>>& packets, int threads, bool lowDelay, int* pictures);

// libavcodec alone decoding packets one after another (slice threads, low
// delay) as a live receiver does; seconds for each packet. H.264 or VP8.
std::vector<double> rawPictureDecodeSeconds(const std::vector<std::vector<uint8_t>>& packets,
                                            mediaflux::VideoCodec codec);

// MD5 of a picture's planes written tightly, as ffmpeg's framemd5 does for yuv420p.
QString frameMd5(const mediaflux::VideoDataFrame& frame);

} // namespace mediatest
