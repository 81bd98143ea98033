/*
 * Sets the starting values of the structs exchanged with the host and defines the interfaces'
 * special members, all defaulted, in one place. There is no other logic here.
 */
#include "libs/googlecast/public/RembrelInterface.h"

namespace orvanti::rembrel::sdk {

RembrelFrameBuffer::RembrelFrameBuffer()
    : sampleRateOrWidth(0), channelsOrHeight(0), bitsPerSample(0), pitch(0), rowCount(0), memoryType(0),
      carriedValue(0), index(-1), timestamp(0.0), duration(-1.0), data(nullptr), data2(nullptr), dataSize(0),
      dataType(ENUM_INTERFACE_DATA_UNSET), device(nullptr), keyFrame(true), owner(nullptr)
{
}

// Copies are memberwise, so a copied buffer points at the same `data` bytes as the original.
// Moving does the same and does not clear the source's pointer.
RembrelFrameBuffer::RembrelFrameBuffer(const RembrelFrameBuffer& other) = default;
RembrelFrameBuffer::RembrelFrameBuffer(RembrelFrameBuffer&& other) = default;
RembrelFrameBuffer& RembrelFrameBuffer::operator=(const RembrelFrameBuffer& other) = default;
RembrelFrameBuffer& RembrelFrameBuffer::operator=(RembrelFrameBuffer&& other) = default;

// These defaults differ from those of RembrelFrameBuffer: the timestamp starts at -1 and not 0,
// and the key frame flag starts false and not true.
CBVideoDataStruct_::CBVideoDataStruct_()
    : dataType(ENUM_INTERFACE_DATA_H264), rotation(0), memType(0), width(0), height(0), cropWidth(0), cropHeight(0),
      stride(0), timestamp(-1.0), size(0), isMirror(true), movieDuration(-1.0), isKeyFrame(false)
{
}

RembrelConnectionInterface::RembrelConnectionInterface() = default;
RembrelConnectionInterface::RembrelConnectionInterface(const RembrelConnectionInterface&) = default;
RembrelConnectionInterface& RembrelConnectionInterface::operator=(const RembrelConnectionInterface&) = default;
RembrelConnectionInterface::~RembrelConnectionInterface() = default;

RembrelInterface::RembrelInterface() = default;
RembrelInterface::RembrelInterface(const RembrelInterface&) = default;
RembrelInterface& RembrelInterface::operator=(const RembrelInterface&) = default;
RembrelInterface::~RembrelInterface() = default;

} // namespace orvanti::rembrel::sdk
