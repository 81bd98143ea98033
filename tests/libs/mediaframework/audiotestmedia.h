// Test media made by the ffmpeg command line and read back with FFmpeg's own
// demuxer and decoders, which serve as independent oracles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; true when it exits with 0.
bool Run(const std::string& command);
Bytes ReadFile(const std::string& path);

// Test signal for aevalsrc: a silent start (zero runs), tones and noise,
// different in each channel.
std::string SignalExpression(int channels);

// Makes `name`.wav (the source) and `name`.raw (its samples as s16le or
// s24le, interleaved) of `seconds` at 44.1 kHz.
bool MakeSource(const TempDir& dir, const std::string& name, int channels, int bits, double seconds);

struct AlacStream {
    Bytes cookie;             // FFmpeg's extradata of the stream
    Bytes record;             // the 48-byte parameter record built from it
    std::vector<Bytes> frames;
    int bits = 0;
    int channels = 0;
};

// The first audio stream's extradata and packets, read by FFmpeg's demuxer.
bool Demux(const std::string& path, Bytes* extradata, std::vector<Bytes>* packets);

// The 48-byte record (twelve LE int32 words, word 0 unused) from an ALAC
// magic cookie; frameLength replaced when given.
Bytes AlacRecord(const Bytes& cookie, uint32_t frameLength = 0);

// ALAC of source `name`.wav encoded by the ffmpeg command line, one file of
// frameLength-sample frames; with frameLength 352 every frame is encoded on
// its own (the encoder's frames are 4,096 samples), in one ffmpeg run.
bool EncodeAlac(const TempDir& dir, const std::string& name, int channels, int bits, uint32_t frameLength,
                bool verbatim, AlacStream* out);

// FFmpeg's ALAC decoder on the same frames, as interleaved sample pairs
// (mono duplicated into both slots): 2 bytes per sample for 16 bits, 3 for 24.
Bytes FfmpegDecodeAlac(const AlacStream& stream);

// Interleaved source samples widened to sample pairs as the decoder writes
// them (mono duplicated into both slots).
Bytes AsSamplePairs(const Bytes& raw, int channels, int bytesPerSample);

// The frames of an ADTS stream: raw, and whole (header kept) when `whole` is
// given, and the AudioSpecificConfig of its first header.
bool SplitAdts(const Bytes& adts, Bytes* config, std::vector<Bytes>* raw, std::vector<Bytes>* whole);

} // namespace audiotest
