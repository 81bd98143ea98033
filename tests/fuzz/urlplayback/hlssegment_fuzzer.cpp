// One downloaded segment through the HLS module's stream processing (container
// scan, demultiplexing, assembly, ADTS, hand-over) into a host that counts
// the frames and gives each buffer straight back. The first input byte
// picks the processing role, so packed audio reaches the audio path too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/airplay/urlplayback/HlsFrameOutput.h"
#include "libs/airplay/urlplayback/HlsStreamProcessor.h"
#include "tests/libs/airplay/urlplayback/counting_host.h"

using namespace orvanti::pelorus::sdk;

namespace {

// The buffers' owner: back into the output's free queues.
class Owner : public PelorusFrameCompletionInterface {
public:
    HlsFrameOutput* output = nullptr;
    void VideoFrameComplete(PelorusFrameBuffer* b) override { (void)output->ReturnVideo(b); }
    void AudioFrameComplete(PelorusFrameBuffer* b) override { (void)output->ReturnAudio(b); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto role = static_cast<HlsStreamProcessor::Role>(data[0] % 3);
    airplaytest::CountingHost host;
    Owner owner;
    std::atomic<bool> stop{false};
    HlsFrameOutput output(&host, nullptr, &owner, &stop);
    owner.output = &output;
    if (role != HlsStreamProcessor::Role::kAudio)
        output.SetUpVideo(10.0, 0);
    output.SetUpAudio(10.0);
    HlsPlaybackClock clock;
    HlsCodecSetup codecs;
    {
        HlsStreamProcessor processor(role, &output, &clock, &codecs, role != HlsStreamProcessor::Role::kAudio);
        // Copied to a block of its own size, as a downloaded segment is.
        std::vector<uint8_t> segment(data + 1, data + size);
        processor.ProcessSegment(segment.data(), segment.size(), 0.0, 10.0);
    }
    output.EndAudio();
    output.EndVideo();
    return 0;
}
