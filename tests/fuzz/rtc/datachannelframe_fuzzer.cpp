// A remote party's data-channel messages into the frame readers.
#include "rtc/datachannelframe.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Lets the frame's own kind pick the single reader that runs, with kinds other than file chunk and
// text going to the raw reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Wraps the bytes without copying, so the frame is valid only while data is.
    const QByteArray frame = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    switch (qvrtc::DataChannelFrame::kind(frame)) {
    case qvrtc::DataChannelFrame::FileChunk:
        (void)qvrtc::DataChannelFrame::readFile(frame);
        break;
    case qvrtc::DataChannelFrame::Text:
        (void)qvrtc::DataChannelFrame::readText(frame);
        break;
    default:
        (void)qvrtc::DataChannelFrame::readRawData(frame);
        break;
    }
    return 0;
}
