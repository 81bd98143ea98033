// The mirroring stream's packet parser over arbitrary bytes, cut into receives
// at places the input chooses, with a real free-buffer pool whose buffers the
// host hands straight back. The first byte's low bit turns decryption off, so
// the NAL-length rewrite sees the input's own bytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libs/airplay/PelorusMirrorStream.h"

using namespace orvanti::pelorus::sdk;

namespace {

class ReturningHost : public PelorusConnectionInterface, public PelorusFrameCompletionInterface {
public:
    ReturningHost()
    {
        for (int i = 0; i < kMirrorBufferCount; ++i) {
            auto* b = new PelorusFrameBuffer();
            b->index = i;
            b->data = std::malloc(kMirrorBufferSize);
            buffers.push_back(b);
            (void)pool.Push(b, stop);
        }
    }
    ~ReturningHost() override
    {
        for (PelorusFrameBuffer* b : buffers) {
            std::free(b->data);
            delete b;
        }
    }
    void VideoFrameComplete(PelorusFrameBuffer* b) override { (void)pool.Push(b, stop); }
    void AudioFrameComplete(PelorusFrameBuffer*) override {}
    int CBReceiveVideo(PelorusFrameBuffer* b, bool) override
    {
        if (b->size < 0 || b->size > kMirrorBufferSize)
            __builtin_trap();
        b->owner->VideoFrameComplete(b);
        return 0;
    }
    void CBInitVideo(bool, PelorusInterfaceVideoDataType_, int, int) override {}
    void CBInitAudio(bool, PelorusInterfaceAudioDataType_, int, int, int, int) override {}
    void CBDeInitVideo(bool, PelorusInterfaceVideoDataType_) override {}
    void CBDeInitAudio(bool, PelorusInterfaceAudioDataType_) override {}
    int CBAllocateVideo(const CBVideoDataStruct_, int, std::vector<PelorusFrameBuffer*>&) override { return 0; }
    int CBAllocateAudio(const CBAudioDataStruct_, int, std::vector<PelorusFrameBuffer*>&) override { return 0; }
    int CBReceiveAudio(PelorusFrameBuffer*, bool) override { return 0; }
    void CBFreeVideo(std::vector<PelorusFrameBuffer*>&) override {}
    void CBFreeAudio(std::vector<PelorusFrameBuffer*>&) override {}
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(PelorusIntefaceNotifyType_) override {}
    void CBPasswordRequested() override {}
    double CBGetCurrentPlaybackTime() override { return 0.0; }

    BlockingFrameQueue<PelorusFrameBuffer*> pool{kMirrorBufferCount};
    std::atomic<bool> stop{false};
    std::vector<PelorusFrameBuffer*> buffers;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ReturningHost* host = new ReturningHost();
    if (size < 1)
        return 0;
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t iv[16] = {};
    {
        MirrorParseState state;
        if (!state.SetKey(key, iv))
            return 0;
        state.encrypted = (data[0] & 1) == 0;
        state.out = {&host->pool, &host->stop, host, host};
        // The rest of the first byte picks the receive size.
        const size_t step = 1 + (data[0] >> 1) * 13;
        for (size_t at = 1; at < size;) {
            const size_t n = size - at < step ? size - at : step;
            if (DecryptData(data + at, n, state) < 0)
                break;
            at += n;
        }
    }
    // Every buffer is back once the state is gone, also one of an unfinished packet.
    if (host->pool.Size() != static_cast<size_t>(kMirrorBufferCount))
        __builtin_trap();
    return 0;
}
