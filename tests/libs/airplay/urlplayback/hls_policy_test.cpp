// The HLS module's small decisions as tables: variant and rendition choice,
// URL resolution, key choice per segment, the segment queue's room, the
// media budget, and decryption in arbitrary read sizes against OpenSSL's own
// encryption.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <openssl/evp.h>
#include <string>
#include <thread>
#include <vector>

#include "libs/airplay/urlplayback/HlsFrameOutput.h"
#include "libs/airplay/urlplayback/HlsSegmentQueue.h"
#include "libs/airplay/urlplayback/HlsVariantChoice.h"
#include "libs/airplay/urlplayback/MediaBudget.h"
#include "libs/airplay/urlplayback/RzHLSStreamingModule.h"
#include "libs/airplay/urlplayback/SegmentDecryptor.h"
#include "tests/libs/airplay/urlplayback/counting_host.h"

using namespace orvanti::pelorus::sdk;

namespace {

// EXPECT is used because ASSERT needs a function returning void; after a failed load the caller
// still gets the parser. Callers that keep a reference into the result must also keep the pointer,
// as the tests below do with masterRecord.
std::unique_ptr<M3u8Parser> Parsed(const std::string& text)
{
    auto p = std::make_unique<M3u8Parser>();
    EXPECT_EQ(p->Load(nullptr, text.c_str(), static_cast<int>(text.size()), nullptr), 0);
    return p;
}


// Writes the entries in list order without sorting them, so an entry's position in the list is the
// variant index the tests expect. {800000, "avc1.64001f"} in first place becomes a
// BANDWIDTH=800000 line followed by v0.m3u8.
std::string Variants(const std::vector<std::pair<int, const char*>>& list)
{
    std::string text = "#EXTM3U\n";
    int i = 0;
    for (const auto& v : list)
        text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(v.first) + ",CODECS=\"" + v.second + "\"\nv"
                + std::to_string(i++) + ".m3u8\n";
    return text;
}

} // namespace

TEST(HlsVariantChoiceTest, BandwidthCapTable)
{
    // The bandwidths are deliberately out of order, 800k, 3M and 1.5M, so that an index cannot be
    // right merely because the list is sorted.
    const auto masterRecord = Parsed(Variants({{800000, "avc1.64001f,mp4a.40.2"}, {3000000, "avc1.640028,mp4a.40.2"},
                         {1500000, "avc1.64001f,mp4a.40.2"}}));
    // The highest bandwidth not above the cap wins, and an equal one still fits: 2M gives 1.5M at
    // index 2, and 3M gives index 1. Where nothing fits, as for 500000 and 0, the answer is index
    // 0.
    struct Case {
        int cap;
        int variant;
    } cases[] = {{2000000, 2}, {500000, 0}, {3000000, 1}, {1500000, 2}, {0, 0}};
    const M3u8Parser& master = *masterRecord;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        EXPECT_EQ(HlsVariantChoice::ByBandwidth(master, c.cap), c.variant);
    }
}

TEST(HlsVariantChoiceTest, AvcInCodecsDecidesForGivenTexts)
{
    const auto masterRecord = Parsed(Variants(
        {{800000, "avc1.64001f"}, {1500000, "hvc1.1.6.L93"}, {3000000, "avc1.640028"}, {64000, "mp4a.40.2"}}));
    const M3u8Parser& master = *masterRecord;
    // The 1.5M variant is nearer to the cap but is HEVC, so the choice falls back to 800k at index
    // 0. With 5M the other AVC variant, at index 2, comes within reach.
    EXPECT_EQ(HlsVariantChoice::AvcByBandwidth(master, 2000000), 0);
    EXPECT_EQ(HlsVariantChoice::AvcByBandwidth(master, 5000000), 2);
    // The 64k entry would fit under this cap, but it has no avc codec and is passed over.
    EXPECT_EQ(HlsVariantChoice::AvcByBandwidth(master, 100000), 0) << "none within the cap: the first with avc";
    EXPECT_EQ(HlsVariantChoice::AvcByBandwidth(*Parsed(Variants({{64000, "mp4a.40.2"}})), 2000000), -1);
}

TEST(HlsVariantChoiceTest, InitWithBuffersTakesTheAvcVariantAndTheTexts)
{
    const std::string master = Variants({{800000, "mp4a.40.2"}, {1500000, "avc1.64001f,mp4a.40.2"},
                                         {3000000, "avc1.640028,mp4a.40.2"}});
    const std::string media = "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:10.0,\na.ts\n#EXTINF:10.0,\nb.ts\n"
                              "#EXTINF:10.0,\nc.ts\n#EXT-X-ENDLIST\n";
    // Neither host nor listener is needed here: choosing, measuring and seeking are done on the
    // texts without starting playback.
    RzHLSStreamingModule module(nullptr, nullptr, 2000000);
    ASSERT_EQ(module.InitWithBuffers(master.c_str(), static_cast<int>(master.size()), media.c_str(),
                                     static_cast<int>(media.size()), nullptr, 0),
              0);
    // The first variant has no avc in its codecs and the third exceeds the cap of 2M, which leaves
    // index 1.
    EXPECT_EQ(module.ChosenVariant(), 1);
    EXPECT_TRUE(module.HasVideo());
    // The variant's codecs name mp4a, yet the module reports no audio after being given no third
    // text.
    EXPECT_FALSE(module.HasAudio());
    EXPECT_DOUBLE_EQ(module.GetDuration(), 30.0);
    // The cursor is the first segment whose end is not before the target. The ends are 10, 20 and
    // 30: a target of 10.0 still belongs to segment 0, 10.5 to segment 1, and 31.0 is past them
    // all, so the cursor is 3, one behind the last index.
    struct Case {
        double target;
        size_t cursor;
    } seeks[] = {{25.0, 2}, {0.0, 0}, {10.0, 0}, {10.5, 1}, {31.0, 3}};
    for (const Case& c : seeks) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(module.Seek(c.target), 0);
        EXPECT_EQ(module.MainCursor(), c.cursor);
    }
    EXPECT_EQ(module.Seek(-1.0), 0);
    EXPECT_EQ(module.MainCursor(), 3u) << "a negative target changes nothing";
    // A master text without a media text is refused, even by a module that was set up before.
    EXPECT_EQ(module.InitWithBuffers(master.c_str(), static_cast<int>(master.size()), nullptr, 0, nullptr, 0), -1);
}

TEST(HlsFrameOutputTest, OversizedFramesAndForeignBuffersChangeNothing)
{
    airplaytest::CountingHost host;
    // Passes completed buffers back to the output that sent them. Output and owner need each
    // other's address, so the pointer is filled in after both exist and before the first frame is
    // sent.
    struct Owner : PelorusFrameCompletionInterface {
        HlsFrameOutput* output = nullptr;
        void VideoFrameComplete(PelorusFrameBuffer* b) override { (void)output->ReturnVideo(b); }
        void AudioFrameComplete(PelorusFrameBuffer* b) override { (void)output->ReturnAudio(b); }
    } owner;
    std::atomic<bool> stop{false};
    HlsFrameOutput output(&host, nullptr, &owner, &stop);
    owner.output = &output;
    output.SetUpVideo(10.0, 0);
    output.SetUpAudio(10.0);
    // One byte more than a video buffer holds. The same bytes serve the audio calls, so this must
    // not be shorter than an audio buffer.
    std::vector<uint8_t> big(kHlsVideoBufferSize + 1, 0);
    // Each limit is tried on both sides: one byte too many is refused, and the exact size passes.
    // The counts of one below show that the refused frames did not reach the host.
    EXPECT_FALSE(output.SendVideo(big.data(), big.size(), 1.0, 0));
    EXPECT_TRUE(output.SendVideo(big.data(), kHlsVideoBufferSize, 1.0, 0));
    EXPECT_FALSE(output.SendAudio(big.data(), kHlsAudioBufferSize + 1, 1.0, 11));
    EXPECT_TRUE(output.SendAudio(big.data(), kHlsAudioBufferSize, 1.0, 11));
    EXPECT_EQ(host.videoFrames, 1);
    EXPECT_EQ(host.audioFrames, 1);
    // A buffer that did not come from this output must be turned away, for video and audio alike,
    // so it cannot enter the stock of buffers.
    PelorusFrameBuffer foreign;
    EXPECT_FALSE(output.ReturnVideo(&foreign));
    EXPECT_FALSE(output.ReturnAudio(&foreign));
    // Both sides are ended while host and owner still exist, since buffers may still have to come
    // back through them.
    output.EndAudio();
    output.EndVideo();
}

TEST(HlsVariantChoiceTest, AudioRenditionTable)
{
    const std::string head = "#EXTM3U\n";
    const std::string variant = "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nv.m3u8\n";
    // The index counts all EXT-X-MEDIA entries, not just the audio ones. In the second case the
    // subtitles are 0 and the audio entries 1 and 2, and DEFAULT=YES picks 2 over the earlier 1. A
    // sole audio entry is taken even with DEFAULT=NO, and without audio the result is -1.
    struct Case {
        const char* media;
        int chosen;
    } cases[] = {
        {"#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",DEFAULT=NO,URI=\"x.m3u8\"\n", 0},
        {"#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"s\",DEFAULT=YES,URI=\"s.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",DEFAULT=NO,URI=\"x.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"y\",DEFAULT=YES,URI=\"y.m3u8\"\n",
         2},
        {"#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"s\",DEFAULT=YES,URI=\"s.m3u8\"\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        EXPECT_EQ(HlsVariantChoice::AudioRendition(*Parsed(head + c.media + variant)), c.chosen);
    }
    EXPECT_TRUE(HlsVariantChoice::NamesNoPlaylist("mlhls://audio"));
    EXPECT_TRUE(HlsVariantChoice::NamesNoPlaylist("nfhls://audio"));
    EXPECT_FALSE(HlsVariantChoice::NamesNoPlaylist("https://h/a.m3u8"));
}

TEST(HlsResolveUrlTest, Table)
{
    // References are resolved against the directory of the base. For "../a/seg.ts" the directory
    // /x/y/ loses y and gives /x/a/seg.ts. A leading slash starts again at the host, and both the
    // port and the query are kept.
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    } cases[] = {
        {"http://h:8/x/y/index.m3u8", "../a/seg.ts", "http://h:8/x/a/seg.ts"},
        {"http://h:8/x/y/index.m3u8", "seg.ts", "http://h:8/x/y/seg.ts"},
        {"http://h:8/x/y/index.m3u8", "/a/seg.ts?t=1", "http://h:8/a/seg.ts?t=1"},
        {"https://host/x/y/index.m3u8", "../../seg.ts", "https://host/seg.ts"},
        {"http://h/x/index.m3u8", "https://other/seg.ts", ""},
        {"nohost", "/seg.ts", ""},
        {"noslash", "seg.ts", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        EXPECT_EQ(RzHLSStreamingModule::ResolveUrl(c.base, c.reference), c.expected);
    }
}

TEST(SegmentKeyChoiceTest, LastEntryAtOrBeforeTheSegmentDecides)
{
    // Entries stand in rising order of sequence, and each applies until the next one. Segment 1
    // thus still uses entry 0, segment 4 uses entry 2, and segment 6 uses entry 3.
    std::vector<M3u8Key> keys(4);
    keys[0].sequence = 0;
    keys[0].method = "AES-128";
    keys[0].key[0] = 1;
    keys[1].sequence = 2;
    keys[1].method = "NONE";
    keys[2].sequence = 3;
    keys[2].method = "AES-128"; // a key that was not delivered stays zero
    keys[3].sequence = 5;
    keys[3].method = "SAMPLE-AES";
    // The key bytes are set here, so the SAMPLE-AES method alone must make this entry protected.
    keys[3].key[0] = 1;
    struct Case {
        int sequence;
        SegmentKeyUse use;
        int entry;
    } cases[] = {{0, SegmentKeyUse::kAes128, 0}, {1, SegmentKeyUse::kAes128, 0}, {2, SegmentKeyUse::kClear, 1},
                 {3, SegmentKeyUse::kProtected, 2}, {4, SegmentKeyUse::kProtected, 2},
                 {6, SegmentKeyUse::kProtected, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        const SegmentKeyChoice choice = ChooseSegmentKey(keys, c.sequence);
        EXPECT_EQ(choice.use, c.use);
        // The addresses are compared: the choice points into the caller's vector, which has to
        // outlive it. The entry is given for clear and protected segments as well.
        EXPECT_EQ(choice.key, &keys[c.entry]);
    }
    EXPECT_EQ(ChooseSegmentKey({}, 3).use, SegmentKeyUse::kClear);
    std::vector<M3u8Key> later(1);
    later[0].sequence = 4;
    later[0].method = "SAMPLE-AES";
    EXPECT_EQ(ChooseSegmentKey(later, 3).use, SegmentKeyUse::kClear) << "a key entry after the segment";
}

TEST(SegmentDecryptorTest, AnyReadSizesGiveThePlaintext)
{
    // 5000 is not a multiple of 16: 312 full blocks make 4992 bytes and 8 remain, so the padding
    // is 8 bytes and the cipher text 5008.
    std::vector<uint8_t> plain(5000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    for (bool explicitIv : {true, false}) {
        M3u8Key key;
        for (int i = 0; i < 16; ++i)
            key.key[i] = static_cast<uint8_t>(0xA0 + i);
        uint8_t iv[16] = {};
        if (explicitIv) {
            key.ivPresent = 1;
            for (int i = 0; i < 16; ++i)
                key.iv[i] = iv[i] = static_cast<uint8_t>(i);
        } else {
            // With no IV in the playlist, the sequence number is the IV as a 16-byte big-endian
            // value. It has to be the same 7 that is passed to Begin below.
            iv[15] = 7; // the sequence number
        }
        // CBC padding adds between 1 and 16 bytes, so the buffer gets one block more than the
        // plaintext. It is cut to the real length after the final call.
        std::vector<uint8_t> cipher(plain.size() + 16);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0, m = 0;
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.key, iv), 1);
        ASSERT_EQ(EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), static_cast<int>(plain.size())), 1);
        ASSERT_EQ(EVP_EncryptFinal_ex(ctx, cipher.data() + n, &m), 1);
        EVP_CIPHER_CTX_free(ctx);
        cipher.resize(static_cast<size_t>(n + m));

        // The sizes stand for reads that end inside a block, reads shorter than a block, reads of
        // exactly one block, and reads of many blocks.
        for (size_t read : {size_t{100}, size_t{5}, size_t{16}, size_t{4096}}) {
            SCOPED_TRACE(read);
            // Feed decrypts in place, so each read size starts from a fresh copy of the cipher
            // text.
            std::vector<uint8_t> data = cipher;
            SegmentDecryptor d;
            ASSERT_TRUE(d.Begin(key, 7));
            size_t done = 0;
            // As the fetch offers it: what arrived and was not yet taken.
            for (size_t arrived = std::min(read, data.size());; arrived = std::min(arrived + read, data.size())) {
                // What was not taken is offered again together with the newly arrived bytes. With
                // reads of 5, the first three offers of 5, 10 and 15 bytes hold no complete block,
                // so taking nothing is a valid answer and only a negative one is a failure.
                const long taken = d.Feed(data.data() + done, arrived - done);
                ASSERT_GE(taken, 0);
                done += static_cast<size_t>(taken);
                if (arrived == data.size())
                    break;
            }
            ASSERT_EQ(done, data.size());
            EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + plain.size()), plain);
            // The padding is decrypted and counted as taken but not removed. For 5000 bytes the
            // last byte is 16 - 8 = 8, the PKCS#7 padding length.
            EXPECT_EQ(data.back(), 16 - plain.size() % 16) << "the padding stays";
        }
    }
}

TEST(HlsSegmentQueueTest, WaitsForTheConsumerAtTwentySecondsOrTheCaps)
{
    HlsSegmentQueue q;
    auto record = [](double duration, size_t bytes) {
        auto r = std::make_unique<HlsSegmentRecord>();
        r->duration = duration;
        r->data.resize(bytes);
        return r;
    };
    q.Put(record(30, 1));
    EXPECT_TRUE(q.HasRoom()) << "one record never fills the queue";
    // Now 40 seconds wait in two records. Taking the first leaves 10, which is below the limit of
    // 20, so there is room again.
    q.Put(record(10, 1));
    EXPECT_FALSE(q.HasRoom());
    EXPECT_NE(q.Take(), nullptr);
    EXPECT_TRUE(q.HasRoom());
    q.Clear();
    // Short, tiny records keep duration and bytes low, so that the number of records decides.
    for (size_t i = 0; i < HlsSegmentQueue::kMaxRecords; ++i)
        q.Put(record(0.1, 1));
    EXPECT_FALSE(q.HasRoom()) << "record cap";
    q.Clear();
    // The exception for a single record concerns its duration; one that reaches the byte cap does
    // fill the queue.
    q.Put(record(0.1, HlsSegmentQueue::kMaxBytes));
    EXPECT_FALSE(q.HasRoom()) << "byte cap";
    q.Clear();
    EXPECT_EQ(q.Take(), nullptr) << "an empty queue gives nothing after one slice";
}

TEST(MediaBudgetTest, PlayersWaitAtTheirOwnBoundAndAtTheSumOfAllAndAStopEndsTheWait)
{
    constexpr size_t kMiB = 1024 * 1024;
    const size_t base = MediaBudget::Total();
    // Declared before the holds, so that the accounts are still there when the holds are destroyed
    // and give their bytes back.
    MediaBudget::Account players[5];
    std::vector<MediaBudget::Hold> held;
    // Four players at their own bound fill the whole budget.
    for (int p = 0; p < 4; ++p) {
        // Eight records of 8 MiB bring a player to its 64 MiB, and four such players reach the
        // total of 256 MiB. Filling a bound exactly does not wait, otherwise this loop would hang.
        for (int k = 0; k < 8; ++k) {
            held.emplace_back(&players[p]);
            ASSERT_TRUE(held.back().Add(8 * kMiB, nullptr));
        }
        EXPECT_EQ(players[p].Bytes(), MediaBudget::kPlayerBytes);
    }
    EXPECT_EQ(MediaBudget::Total() - base, MediaBudget::kTotalBytes);

    // At first the records of player 0 are at 0 to 7 and those of player 1 at 8 to 15. Once the
    // first case has erased index 0, player 1's records begin at 7, so the order of the two cases
    // matters.
    struct Case {
        int player;
        const char* waitsFor;
        size_t released; // the record that goes: the first player's, then the second's
    } const waits[] = {
        {4, "the sum of all", 0}, // a fifth player, with nothing of its own yet
        {1, "its own bound", 7},  // a player at its bound, though the sum has room
    };
    for (const Case& c : waits) {
        SCOPED_TRACE(c.waitsFor);
        std::atomic<bool> done{false};
        MediaBudget::Hold hold(&players[c.player]);
        std::thread waiting([&] {
            EXPECT_TRUE(hold.Add(kMiB, nullptr));
            done = true;
        });
        // The pause gives the thread time to reach its wait; if Add did not wait, `done` would be
        // set by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(done);
        // Erasing the hold gives its 8 MiB back. The first case then stands at 256 - 8 + 1 = 249
        // MiB. The second starts with 7 MiB free in all, yet must wait until player 1 drops from
        // 64 to 56.
        held.erase(held.begin() + static_cast<long>(c.released));
        waiting.join();
        EXPECT_TRUE(done);
        // The hold is moved into the list so that its 1 MiB stays counted after this pass;
        // destroying it here would change the sums of the next case.
        held.push_back(std::move(hold));
    }
    EXPECT_LE(MediaBudget::Total() - base, MediaBudget::kTotalBytes);

    // A stop ends a wait; a record larger than a player's bound never waits.
    std::atomic<bool> stop{false};
    // Player 1 now has 57 MiB, and 8 more would make 65, over its bound, while the total has room.
    // Setting the flag wakes nobody, so Add has to look at it itself while it waits, and it must
    // then return false.
    MediaBudget::Hold stopped(&players[1]);
    std::thread stopping([&] { EXPECT_FALSE(stopped.Add(8 * kMiB, &stop)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    stopping.join();
    // Such a request could not fit even if the player held nothing. With no stop flag given,
    // waiting for room would not end, so it must be refused at once.
    MediaBudget::Hold huge(&players[4]);
    EXPECT_FALSE(huge.Add(MediaBudget::kPlayerBytes + 1, nullptr));

    // `stopped` and `huge` are still alive here, so a total back at its starting value also shows
    // that their refused requests left nothing counted.
    held.clear();
    EXPECT_EQ(MediaBudget::Total(), base);
    for (const MediaBudget::Account& a : players)
        EXPECT_EQ(a.Bytes(), 0u);
    EXPECT_LE(MediaBudget::PeakTotal(), MediaBudget::kTotalBytes);
    EXPECT_LE(MediaBudget::PeakPlayer(), MediaBudget::kPlayerBytes);
}
