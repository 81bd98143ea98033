/*
 * Gives the frame buffer and the video data structure defined starting values, and holds the
 * defaulted special members of the two interface classes.
 */
#include "libs/miracast/public/TolvaneInterface.h"

namespace orvanti::tolvane::sdk {

TolvaneFrameBuffer::TolvaneFrameBuffer()
    : sampleRateOrWidth(0), channelsOrHeight(0), bitsPerSample(0), pitch(0), rowCount(0), memoryType(0),
      carriedValue(0), index(-1), timestamp(0.0), duration(-1.0), data(nullptr), data2(nullptr), dataSize(0),
      dataType(ENUM_INTERFACE_DATA_NONE), device(nullptr), keyFrame(true), owner(nullptr)
{
}

// Copies and moves go member by member, so owner comes along. The pool, however, recognises a
// buffer by its address, so a copy of an adopted buffer is not itself known to it.
TolvaneFrameBuffer::TolvaneFrameBuffer(const TolvaneFrameBuffer& other) = default;
TolvaneFrameBuffer::TolvaneFrameBuffer(TolvaneFrameBuffer&& other) = default;
TolvaneFrameBuffer& TolvaneFrameBuffer::operator=(const TolvaneFrameBuffer& other) = default;
TolvaneFrameBuffer& TolvaneFrameBuffer::operator=(TolvaneFrameBuffer&& other) = default;

// These defaults differ from the frame buffer's: the timestamp starts at -1.0 rather than 0.0, and
// the key frame flag starts false rather than true.
CBVideoDataStruct_::CBVideoDataStruct_()
    : dataType(ENUM_INTERFACE_DATA_H264), rotation(0), memType(0), width(0), height(0), cropWidth(0), cropHeight(0),
      stride(0), timestamp(-1.0), size(0), isMirror(true), movieDuration(-1.0), isKeyFrame(false)
{
}

TolvaneConnectionInterface::TolvaneConnectionInterface() = default;
TolvaneConnectionInterface::TolvaneConnectionInterface(const TolvaneConnectionInterface&) = default;
TolvaneConnectionInterface& TolvaneConnectionInterface::operator=(const TolvaneConnectionInterface&) = default;
TolvaneConnectionInterface::~TolvaneConnectionInterface() = default;

TolvaneInterface::TolvaneInterface() = default;
TolvaneInterface::TolvaneInterface(const TolvaneInterface&) = default;
TolvaneInterface& TolvaneInterface::operator=(const TolvaneInterface&) = default;
TolvaneInterface::~TolvaneInterface() = default;

} // namespace orvanti::tolvane::sdk
