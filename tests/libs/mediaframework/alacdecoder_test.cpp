// The ALAC decoder against the ffmpeg command line's encoder (lossless, so the
// decode must equal the source) and FFmpeg's own decoder, plus hand-made frames.
#include <gtest/gtest.h>

#include <memory>

#include "audiotestmedia.h"
#include "libs/mediaframework/alacdecoder.h"

using namespace MF_NAMESPACE;
using namespace audiotest;

namespace {

// Lets unique_ptr release the decoder through AlacFreeDecoder, also when a failed ASSERT leaves
// the test early.
struct DecoderDeleter {
    void operator()(AlacDecoder* d) const { AlacFreeDecoder(d); }
};
using DecoderPtr = std::unique_ptr<AlacDecoder, DecoderDeleter>;

// The output buffer holds one full frame and is reused. Only the length reported for each frame is
// appended, so a shorter last frame adds just its own samples and a frame without output adds
// nothing.
Bytes DecodeAll(AlacDecoder* d, const std::vector<Bytes>& frames)
{
    Bytes pcm;
    Bytes out(size_t(d->frameLength) * d->bytesPerSamplePair);
    for (const Bytes& f : frames) {
        int32_t length = -1;
        AlacDecodeFrame(d, f.data(), f.size(), out.data(), &length);
        pcm.insert(pcm.end(), out.begin(), out.begin() + length);
    }
    return pcm;
}

// MSB-first bit writer for hand-made frames.
class BitWriter {
public:
    // Writes the low bits of value, highest first, with at most 32 per call. A zero byte is added
    // whenever the previous one is full, so an unfinished last byte is padded with zeros. On an
    // empty writer, Put(5, 3) writes 101 and leaves the byte 0xA0.
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (count_ % 8 == 0)
                bytes_.push_back(0);
            if ((value >> i) & 1)
                bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t count_ = 0;
};

// Builds the 24-byte ALAC configuration for two channels at 44,100 Hz and lets AlacRecord turn it
// into the form AlacCreateDecoder takes. Multi-byte numbers are big-endian: a frame length of 352
// is stored as 00 00 01 60.
Bytes Record(uint32_t frameLength, uint32_t sampleSize)
{
    Bytes cookie(24, 0);
    auto be32 = [&cookie](size_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            cookie[at + b] = uint8_t(v >> (24 - 8 * b));
    };
    be32(0, frameLength);
    cookie[5] = uint8_t(sampleSize);
    // These bytes come back as pb, mb and kb, and byte 11 as the low byte of maxRun. Their values
    // all differ, so a mixed-up field is noticed in the last test.
    cookie[6] = 40;
    cookie[7] = 10;
    cookie[8] = 14;
    cookie[9] = 2;
    cookie[11] = 255;
    be32(20, 44100);
    return AlacRecord(cookie);
}

// Header of a frame: element type, 16 unused bits, has-size, wasted bytes, not-compressed.
void PutHeader(BitWriter& w, uint32_t element, bool hasSize, bool notCompressed)
{
    // The header is 23 bits long, so whatever follows starts in the last bit of the third byte.
    // Element 1 with both flags set gives 20 00 12 in hex.
    w.Put(element, 3);
    w.Put(0, 4);
    w.Put(0, 12);
    w.Put(hasSize ? 1 : 0, 1);
    w.Put(0, 2);
    w.Put(notCompressed ? 1 : 0, 1);
}

struct EncodedCase {
    const char* name;
    int channels;
    int bits;
    uint32_t frameLength; // 352: each frame encoded on its own
    bool verbatim;
};

class AlacFromFfmpegTest : public ::testing::TestWithParam<EncodedCase> {};

} // namespace

TEST_P(AlacFromFfmpegTest, DecodesBitIdenticalToSourceAndToFfmpeg)
{
    const EncodedCase& c = GetParam();
    TempDir dir;
    // Frames of 352 samples are encoded one at a time, so that source is kept short: 0.08 s at
    // 44,100 Hz is 3,528 samples, ten full frames and one of 8 samples.
    const double seconds = c.frameLength == 352 ? 0.08 : 0.6;
    ASSERT_TRUE(MakeSource(dir, "src", c.channels, c.bits, seconds));
    AlacStream stream;
    ASSERT_TRUE(EncodeAlac(dir, "src", c.channels, c.bits, c.frameLength, c.verbatim, &stream));
    // With more than one frame, the test also covers reuse of the same decoder from frame to
    // frame.
    ASSERT_GT(stream.frames.size(), 1u);

    DecoderPtr d(AlacCreateDecoder(stream.record.data(), stream.record.size()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->sampleRate, 44100u);
    EXPECT_EQ(d->sampleSize, c.bits);
    const Bytes decoded = DecodeAll(d.get(), stream.frames);

    const int bytesPerSample = c.bits / 8;
    // The decoder writes sample pairs for mono as well, so the raw source is brought into that
    // layout before the comparison.
    const Bytes source = AsSamplePairs(ReadFile(dir.Path("src.raw")), c.channels, bytesPerSample);
    ASSERT_EQ(decoded.size(), source.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both PCM buffers in full.
    EXPECT_TRUE(decoded == source) << "decode differs from the source PCM";
    EXPECT_TRUE(decoded == FfmpegDecodeAlac(stream)) << "decode differs from FFmpeg's decoder";
}

// The last case is the one that asks the encoder for verbatim frames; the others ask for ordinary
// ones. The lambda turns each name into the test's suffix, so names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(Streams, AlacFromFfmpegTest,
                         ::testing::Values(EncodedCase{"Stereo16", 2, 16, 0, false},
                                           EncodedCase{"Mono16", 1, 16, 0, false},
                                           EncodedCase{"Stereo24", 2, 24, 0, false},
                                           EncodedCase{"Mono24", 1, 24, 0, false},
                                           EncodedCase{"Stereo16Frames352", 2, 16, 352, false},
                                           EncodedCase{"Mono16Frames352", 1, 16, 352, false},
                                           EncodedCase{"Stereo16Verbatim", 2, 16, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlacDecoderTest, TruncatedAndAlteredFramesGiveNoOutputOrTheFullFrame)
{
    TempDir dir;
    ASSERT_TRUE(MakeSource(dir, "src", 2, 16, 0.2));
    AlacStream stream;
    ASSERT_TRUE(EncodeAlac(dir, "src", 2, 16, 0, false, &stream));
    DecoderPtr d(AlacCreateDecoder(stream.record.data(), stream.record.size()));
    ASSERT_NE(d, nullptr);
    // The second of several frames is used because the last one may be short. The length check
    // below confirms that it is a full frame, so full can serve as the reference for every cut.
    const Bytes& frame = stream.frames[1];
    Bytes full(size_t(d->frameLength) * 4);
    int32_t fullLength = 0;
    AlacDecodeFrame(d.get(), frame.data(), frame.size(), full.data(), &fullLength);
    ASSERT_EQ(fullLength, int32_t(d->frameLength) * 4);

    // Every cut: nothing, or (when only the end tag was cut) the whole frame.
    Bytes out(full.size());
    // The first pass gives the decoder an empty input. One decoder serves all passes, so each cut
    // also follows whatever the previous one left behind.
    for (size_t cut = 0; cut < frame.size(); cut += 7) {
        const Bytes part(frame.begin(), frame.begin() + cut);
        // Starting from -1 makes a length that the decoder did not set fail the check.
        int32_t length = -1;
        AlacDecodeFrame(d.get(), part.data(), part.size(), out.data(), &length);
        EXPECT_TRUE(length == 0 || (length == fullLength && out == full)) << "cut at " << cut;
    }
    // Flipped bits may decode to other samples, but never past the buffer.
    for (size_t at = 0; at < frame.size(); at += 13) {
        Bytes altered = frame;
        // Flips four bits of one byte. The samples are not compared, since altered data may still
        // decode; only the reported length is held to nothing or a full frame.
        altered[at] ^= 0x5a;
        int32_t length = -1;
        AlacDecodeFrame(d.get(), altered.data(), altered.size(), out.data(), &length);
        EXPECT_TRUE(length == 0 || length == fullLength);
    }
}

TEST(AlacDecoderTest, VerbatimFrameWithSampleCountKeepsLeftRightOrder)
{
    const Bytes record = Record(352, 16);
    DecoderPtr d(AlacCreateDecoder(record.data(), record.size()));
    ASSERT_NE(d, nullptr);
    BitWriter w;
    PutHeader(w, 1, true, true);
    // The count replaces the record's frame length for this frame: 100 pairs of 4 bytes must give
    // 400 bytes, although the buffer has room for 1,408.
    w.Put(100, 32);
    for (int i = 0; i < 100; ++i) {
        w.Put(uint16_t(int16_t(1000 + i)), 16);
        w.Put(uint16_t(int16_t(-2000 - i)), 16);
    }
    w.Put(7, 3); // end tag
    Bytes out(352 * 4);
    int32_t length = 0;
    AlacDecodeFrame(d.get(), w.bytes().data(), w.bytes().size(), out.data(), &length);
    ASSERT_EQ(length, 400);
    for (int i = 0; i < 100; ++i) {
        // Output is little-endian with the left sample first. The cast back to int16_t restores
        // the sign: -2000 is written as F830 in hex and read from the bytes 30 F8.
        EXPECT_EQ(int16_t(out[4 * i] | out[4 * i + 1] << 8), 1000 + i);
        EXPECT_EQ(int16_t(out[4 * i + 2] | out[4 * i + 3] << 8), -2000 - i);
    }
}

TEST(AlacDecoderTest, FramesItCannotWriteGiveNoOutput)
{
    const Bytes record = Record(352, 16);
    DecoderPtr d(AlacCreateDecoder(record.data(), record.size()));
    ASSERT_NE(d, nullptr);
    Bytes out(352 * 4);

    // Apart from the element type, this header matches the verbatim kind, so the type is what has
    // to be turned down.
    BitWriter element2;
    PutHeader(element2, 2, false, true);
    element2.Put(0, 32);
    int32_t length = -1;
    AlacDecodeFrame(d.get(), element2.bytes().data(), element2.bytes().size(), out.data(), &length);
    EXPECT_EQ(length, 0);

    BitWriter tooMany; // declares more samples than the frame length
    PutHeader(tooMany, 1, true, true);
    tooMany.Put(353, 32);
    // All the declared samples are really present, so the refusal must come from the count and not
    // from missing data. Writing them would take 353 x 4 = 1,412 bytes, 4 more than the buffer
    // has.
    for (int i = 0; i < 353 * 2; ++i)
        tooMany.Put(0, 16);
    length = -1;
    AlacDecodeFrame(d.get(), tooMany.bytes().data(), tooMany.bytes().size(), out.data(), &length);
    EXPECT_EQ(length, 0);

    // A sample size of 20 is accepted when the decoder is created and refused only when a frame
    // arrives. The frame here is just a header, so a length of 0 would not show the reason; the
    // printed line does.
    const Bytes record20 = Record(352, 20);
    DecoderPtr d20(AlacCreateDecoder(record20.data(), record20.size()));
    ASSERT_NE(d20, nullptr);
    BitWriter any;
    PutHeader(any, 1, false, true);
    ::testing::internal::CaptureStdout();
    length = -1;
    AlacDecodeFrame(d20.get(), any.bytes().data(), any.bytes().size(), out.data(), &length);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FIXME: unimplemented sample size 20\n");
    EXPECT_EQ(length, 0);
}

TEST(AlacDecoderTest, RefusesRecordsWithoutAUsableFrameLength)
{
    const Bytes zero = Record(0, 16);
    EXPECT_EQ(AlacCreateDecoder(zero.data(), zero.size()), nullptr);
    // At 4 bytes per pair this length needs exactly 2^32 bytes, which would wrap to 0 in 32-bit
    // arithmetic.
    const Bytes huge = Record(0x40000000, 16);
    EXPECT_EQ(AlacCreateDecoder(huge.data(), huge.size()), nullptr);
    const Bytes good = Record(352, 16);
    // The same record is refused when only 47 of its bytes are offered and accepted below at its
    // full size.
    EXPECT_EQ(AlacCreateDecoder(good.data(), 47), nullptr);
    DecoderPtr d(AlacCreateDecoder(good.data(), good.size()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->frameLength, 352u);
    EXPECT_EQ(d->pb, 40);
    EXPECT_EQ(d->mb, 10);
    EXPECT_EQ(d->kb, 14);
    EXPECT_EQ(d->maxRun, 255);
    EXPECT_EQ(d->bytesPerSamplePair, 4);
}
