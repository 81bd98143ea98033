// Input records from a client's data channel. A record read once reads the
// same after writing it back, and a pen record becomes a stroke with every
// point it declared.
#include "meeting/datachannelmessage.h"
#include "whiteboard/penmodel.h"

#include <cstdint>
#include <cstdlib>

namespace {

template <typename Record>
void checkRoundTrip(const Record& record)
{
    const QByteArray bytes = nuvel::encodeDataChannelRecord(record);
    const nuvel::DataChannelRecordRead again = nuvel::readDataChannelRecord(bytes.constData(), bytes.size());
    if (again.status != nuvel::DataChannelRecordRead::Ok)
        std::abort();
    if (nuvel::encodeDataChannelRecord(std::get<Record>(*again.record)) != bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const nuvel::DataChannelRecordRead read = nuvel::readDataChannelRecord(reinterpret_cast<const char*>(data), size);
    if (read.status != nuvel::DataChannelRecordRead::Ok) {
        if (read.record)
            std::abort();
        return 0;
    }
    std::visit([](const auto& record) { checkRoundTrip(record); }, *read.record);
    if (const auto* pen = std::get_if<nuvel::DataChannelPenEvent>(&*read.record)) {
        if (pen->points.size() > static_cast<size_t>(nuvel::DataChannelPenEvent::kMaxPoints))
            std::abort();
        const std::unique_ptr<PenModel> model = nuvel::penModelFromRecord(*pen);
        if (model && model->points().size() != static_cast<int>(pen->points.size()))
            std::abort();
    }
    return 0;
}
