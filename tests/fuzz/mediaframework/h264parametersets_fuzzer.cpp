// Parameter-set buffers as a sender could deliver them: the reader must stay
// inside the bytes whatever they claim.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/mediaframework/h264parametersets.h"

using namespace MF_NAMESPACE;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the end is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    AVCSequenceInfo info{};
    (void)ParseSequenceParameterSet(bytes.data(), static_cast<uint32_t>(bytes.size()), &info);
    // The same bytes behind a start code and SPS header, so the fuzzer's
    // mutations reach the fields rather than the header check.
    std::vector<uint8_t> sps = {0, 0, 0, 1, 0x67};
    sps.insert(sps.end(), data, data + size);
    info = AVCSequenceInfo{};
    (void)ParseSequenceParameterSet(sps.data(), static_cast<uint32_t>(sps.size()), &info);
    return 0;
}
