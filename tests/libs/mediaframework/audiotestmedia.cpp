/*
 * Makes audio test material with the ffmpeg command line and reads it back through libavformat and
 * libavcodec. MakeSource writes a WAV and its raw samples under one name in a TempDir. EncodeAlac
 * needs both to be there: the raw file gives the sample count, the WAV is the encoder's input. The
 * AlacStream it fills goes to FfmpegDecodeAlac, while AsSamplePairs brings source samples into the
 * same two-slot layout for a byte comparison. SplitAdts stands apart and cuts an AAC stream by its
 * headers.
 */
#include "audiotestmedia.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace audiotest {

TempDir::TempDir()
{
    // mkdtemp rewrites the six X in place, hence the writable string. On failure path_ stays
    // empty, which the destructor takes as nothing to remove.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumaro-audio-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload reports a failed removal without throwing, as a destructor must not
    // let an exception out.
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

Bytes ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string SignalExpression(int channels)
{
    // The commas are escaped because a filter graph splits filters at bare ones; the backslash
    // survives the shell's double quotes. Silence lasts 0.15 s, or 6,615 samples at 44.1 kHz.
    const std::string left = "if(lt(t\\,0.15)\\,0\\,0.5*sin(2*PI*440*t)+0.3*(random(0)-0.5))";
    const std::string right = "0.4*sin(2*PI*660*t)+0.05*(random(1)-0.5)";
    // aevalsrc takes one expression per channel, separated by a bar.
    return channels == 1 ? left : left + "|" + right;
}

bool MakeSource(const TempDir& dir, const std::string& name, int channels, int bits, double seconds)
{
    const std::string codec = bits == 24 ? "pcm_s24le" : "pcm_s16le";
    const std::string raw = bits == 24 ? "s24le" : "s16le";
    const std::string wav = dir.Path(name + ".wav");
    // The raw file is converted from the finished WAV instead of being generated again, so both
    // hold the same samples. Any bits value but 24 gives 16-bit samples.
    return Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"aevalsrc=" + SignalExpression(channels)
               + ":s=44100:d=" + std::to_string(seconds) + "\" -c:a " + codec + " '" + wav + "'")
        && Run("ffmpeg -nostdin -y -loglevel error -i '" + wav + "' -f " + raw + " '" + dir.Path(name + ".raw")
               + "'");
}

bool Demux(const std::string& path, Bytes* extradata, std::vector<Bytes>* packets)
{
    AVFormatContext* format = nullptr;
    // A failed open frees the context itself, so there is nothing to close here.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const int index = ok ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (index >= 0) {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        // The extradata is replaced while packets are appended, so a caller that reuses its vector
        // collects packets over several calls.
        extradata->assign(par->extradata, par->extradata + par->extradata_size);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            // Packets of other streams are skipped. The bytes are copied out because the unref
            // below gives up the packet's data.
            if (packet->stream_index == index)
                packets->emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return ok && index >= 0;
}

Bytes AlacRecord(const Bytes& cookie, uint32_t frameLength)
{
    // FFmpeg's extradata: 12-byte atom header, then the 24-byte big-endian configuration.
    const size_t at = cookie.size() >= 36 ? 12 : 0;
    // A cookie too short for the configuration gives 48 zero bytes.
    Bytes record(48, 0);
    if (cookie.size() < at + 24)
        return record;
    const uint8_t* c = cookie.data() + at;
    auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
    // Byte fields of the configuration are widened to a word each. With frameLength 352 (0x160),
    // word 1 ends up as the bytes 60 01 00 00.
    const uint32_t words[12] = {0,
                                frameLength ? frameLength : be32(c),
                                c[4],
                                c[5],
                                c[6],
                                c[7],
                                c[8],
                                c[9],
                                uint32_t(c[10]) << 8 | c[11],
                                be32(c + 12),
                                be32(c + 16),
                                be32(c + 20)};
    // Shifting out the low byte first gives little-endian words on any host.
    for (int i = 0; i < 12; ++i)
        for (int b = 0; b < 4; ++b)
            record[4 * i + b] = uint8_t(words[i] >> (8 * b));
    return record;
}

bool EncodeAlac(const TempDir& dir, const std::string& name, int channels, int bits, uint32_t frameLength,
                bool verbatim, AlacStream* out)
{
    const std::string wav = dir.Path(name + ".wav");
    const Bytes raw = ReadFile(dir.Path(name + ".raw"));
    // Samples per channel: 24-bit stereo takes 6 bytes for one.
    const size_t samples = raw.size() / (size_t(channels) * (bits / 8));
    std::string options = " -c:a alac";
    if (bits == 24)
        options += " -sample_fmt s32p";
    if (verbatim)
        options += " -compression_level 0";
    std::vector<std::string> files;
    std::string command = "ffmpeg -nostdin -y -loglevel error -i '" + wav + "'";
    if (frameLength == 352) {
        // One output file per slice, with end_sample exclusive. One second, 44,100 samples, gives
        // 126 files, the last holding 100 samples.
        for (size_t start = 0, i = 0; start < samples; start += 352, ++i) {
            files.push_back(dir.Path(name + "-" + std::to_string(i) + ".m4a"));
            command += " -af atrim=start_sample=" + std::to_string(start) + ":end_sample="
                + std::to_string(start + 352) + options + " '" + files.back() + "'";
        }
    } else {
        files.push_back(dir.Path(name + ".m4a"));
        command += options + " '" + files.back() + "'";
    }
    if (!Run(command))
        return false;
    out->frames.clear();
    for (const std::string& f : files) {
        std::vector<Bytes> packets;
        // Files are read in slice order, so the frames stay in playing order; the cookie kept is
        // that of the last file.
        if (!Demux(f, &out->cookie, &packets))
            return false;
        out->frames.insert(out->frames.end(), packets.begin(), packets.end());
    }
    // For the 352-sample slices the record states 352 in place of the cookie's frame length;
    // otherwise the cookie's value stands.
    out->record = AlacRecord(out->cookie, frameLength == 352 ? 352 : 0);
    out->bits = bits;
    out->channels = channels;
    return true;
}

Bytes FfmpegDecodeAlac(const AlacStream& stream)
{
    Bytes pcm;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // The context frees its extradata, so it must come from FFmpeg's allocator. The zeroed padding
    // is there because the decoder's bit reader may run past the end.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(stream.cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(stream.cookie.begin(), stream.cookie.end(), ctx->extradata);
    ctx->extradata_size = static_cast<int>(stream.cookie.size());
    av_channel_layout_default(&ctx->ch_layout, stream.channels);
    ctx->sample_rate = 44100;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return pcm;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int bytes = stream.bits / 8;
    for (const Bytes& f : stream.frames) {
        // Packets need the same padding. This vector keeps ownership of the bytes and must outlive
        // the send.
        Bytes padded(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(f.begin(), f.end(), padded.begin());
        packet->data = padded.data();
        packet->size = static_cast<int>(f.size());
        // A frame the decoder refuses adds nothing, so the PCM comes out shorter.
        if (avcodec_send_packet(ctx, packet) < 0)
            continue;
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            for (int i = 0; i < frame->nb_samples; ++i) {
                for (int slot = 0; slot < 2; ++slot) {
                    const int ch = stream.channels == 1 ? 0 : slot;
                    // 24-bit samples sit in the top bits of 32: 0x12345600 becomes 0x123456 and is
                    // written as 56 34 12.
                    int32_t v = frame->format == AV_SAMPLE_FMT_S16P
                        ? reinterpret_cast<const int16_t*>(frame->extended_data[ch])[i]
                        : reinterpret_cast<const int32_t*>(frame->extended_data[ch])[i] >> 8;
                    for (int b = 0; b < bytes; ++b)
                        pcm.push_back(uint8_t(uint32_t(v) >> (8 * b)));
                }
            }
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return pcm;
}

Bytes AsSamplePairs(const Bytes& raw, int channels, int bytesPerSample)
{
    if (channels == 2)
        return raw;
    Bytes pairs;
    pairs.reserve(raw.size() * 2);
    // For mono, an incomplete sample at the end is dropped.
    for (size_t i = 0; i + bytesPerSample <= raw.size(); i += bytesPerSample)
        for (int slot = 0; slot < 2; ++slot)
            pairs.insert(pairs.end(), raw.begin() + i, raw.begin() + i + bytesPerSample);
    return pairs;
}

bool SplitAdts(const Bytes& adts, Bytes* config, std::vector<Bytes>* raw, std::vector<Bytes>* whole)
{
    size_t at = 0;
    while (at + 7 <= adts.size()) {
        const uint8_t* h = adts.data() + at;
        if (h[0] != 0xff || (h[1] & 0xf0) != 0xf0)
            return false;
        // The lowest bit of the second byte set means no checksum; when clear, two CRC bytes
        // lengthen the header to 9.
        const size_t header = (h[1] & 1) ? 7 : 9;
        // The 13-bit length counts the header too. Low bits 0, then 0x2e and 0x7f, give 46 * 8 + 3
        // = 371 bytes, of which 364 are payload after a 7-byte header.
        const size_t length = size_t(h[3] & 3) << 11 | size_t(h[4]) << 3 | h[5] >> 5;
        // Refusing a length below the header size also guarantees that the loop moves forward.
        if (length < header || at + length > adts.size())
            return false;
        // A config that is not empty on entry is kept. For AAC LC (object type 2), rate index 4
        // and two channels, the bytes are 0x12 0x10.
        if (config->empty()) {
            const int objectType = (h[2] >> 6) + 1;
            const int rateIndex = (h[2] >> 2) & 0xf;
            const int channels = (h[2] & 1) << 2 | h[3] >> 6;
            config->push_back(uint8_t(objectType << 3 | rateIndex >> 1));
            config->push_back(uint8_t((rateIndex & 1) << 7 | channels << 3));
        }
        raw->emplace_back(adts.begin() + long(at + header), adts.begin() + long(at + length));
        if (whole)
            whole->emplace_back(adts.begin() + long(at), adts.begin() + long(at + length));
        at += length;
    }
    // Leftover bytes too few for a header make the result false, as does an empty stream.
    return at == adts.size() && !raw->empty();
}

} // namespace audiotest
