/*
 * Gives the SDK's public data structures their starting values and holds the defaulted special
 * members of its two callback interfaces. Defining them here, out of line, means their code is
 * built in this file rather than in each file that includes the header.
 */
#include "libs/airplay/public/PelorusInterface.h"


namespace orvanti::pelorus::sdk {

// Starts as an empty mirror buffer of unknown type without data, device or owner. The index and
// the reserved time start at -1, while timestamp and movie duration start at 0.
PelorusFrameBuffer::PelorusFrameBuffer()
    : width(0), height(0), bitsPerSample(0), metadata{}, surfaceMode(0), movieDuration(0.0), index(-1),
      timestamp(0.0), reservedTime(-1.0), data(nullptr), reserved(0), size(0),
      dataType(ENUM_INTERFACE_DATA_AUDIO_UNKNOWN), device(nullptr), isMirror(true), owner(nullptr)
{
}

PelorusFrameBuffer::PelorusFrameBuffer(const PelorusFrameBuffer& other) = default;
PelorusFrameBuffer::PelorusFrameBuffer(PelorusFrameBuffer&& other) = default;
PelorusFrameBuffer& PelorusFrameBuffer::operator=(const PelorusFrameBuffer& other) = default;
PelorusFrameBuffer& PelorusFrameBuffer::operator=(PelorusFrameBuffer&& other) = default;

// Unlike the frame buffer above, timestamp and movie duration both start at -1.0 here, so code
// handling both types cannot share one test for an unset time.
CBVideoDataStruct_::CBVideoDataStruct_()
    : dataType(ENUM_INTERFACE_DATA_VIDEO_UNKNOWN), rotation(0), memType(0), width(0), height(0), cropWidth(0),
      cropHeight(0), stride(0), timestamp(-1.0), size(0), isMirror(true), movieDuration(-1.0), isKeyFrame(false),
      reserved(0)
{
}

PelorusConnectionInterface::PelorusConnectionInterface() = default;
PelorusConnectionInterface::PelorusConnectionInterface(const PelorusConnectionInterface&) = default;
PelorusConnectionInterface& PelorusConnectionInterface::operator=(const PelorusConnectionInterface&) = default;
PelorusConnectionInterface::~PelorusConnectionInterface() = default;

PelorusInterface::PelorusInterface() = default;
PelorusInterface::PelorusInterface(const PelorusInterface&) = default;
PelorusInterface& PelorusInterface::operator=(const PelorusInterface&) = default;
PelorusInterface::~PelorusInterface() = default;

} // namespace orvanti::pelorus::sdk
