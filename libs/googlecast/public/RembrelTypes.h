// Records and enumerations shared by the Google Cast receiver library and its host.
#pragma once

#include <cstdint>

#define REMBREL_EXPORT __attribute__((visibility("default")))

namespace orvanti::rembrel::sdk {

// Video and audio data types share one numbering, so a frame buffer carries
// either in one field.
enum RembrelInterfaceVideoDataType_ {
    ENUM_INTERFACE_DATA_H264 = 0,
    ENUM_INTERFACE_DATA_H264_CONFIG_DATA = 1,
    ENUM_INTERFACE_DATA_VP8 = 2,
    ENUM_INTERFACE_DATA_VP8_KEY_FRAME = 3,
    ENUM_INTERFACE_DATA_RAW_DX9_YV12 = 8,
    ENUM_INTERFACE_DATA_RAW_DX9_NV12 = 9,
    ENUM_INTERFACE_DATA_RAW_DX11_NV12 = 12,
};

enum RembrelInterfaceAudioDataType_ {
    ENUM_INTERFACE_DATA_AAC = 15,
    ENUM_INTERFACE_DATA_AAC_CONFIG_DATA = 16,
    ENUM_INTERFACE_DATA_AAC_ADTS_CONFIG_DATA = 17,
    ENUM_INTERFACE_DATA_OPUS_CONFIG_DATA = 18,
    ENUM_INTERFACE_DATA_OPUS = 19,
    ENUM_INTERFACE_DATA_PCM_DATA = 22,
    ENUM_INTERFACE_DATA_UNSET = 23,
};

// The library only ever notifies 0.
enum RembrelIntefaceNotifyType_ {
    ENUM_INTERFACE_NOTIFY_MIRROR = 0,
};

class RembrelFrameBuffer;

// Where a consumer returns a used frame buffer: its owner.
class REMBREL_EXPORT RembrelFrameCompletionInterface {
public:
    virtual void VideoFrameComplete(RembrelFrameBuffer* buffer) = 0;
    virtual void AudioFrameComplete(RembrelFrameBuffer* buffer) = 0;

protected:
    // Never deleted through this interface, so its table holds no destructor.
    ~RembrelFrameCompletionInterface() = default;
};

// One audio or video frame. The buffer never owns `data`: whoever created the
// buffer frees it, and whoever receives it returns it through `owner`.
class REMBREL_EXPORT RembrelFrameBuffer {
public:
    RembrelFrameBuffer();
    RembrelFrameBuffer(const RembrelFrameBuffer& other);
    RembrelFrameBuffer(RembrelFrameBuffer&& other);
    RembrelFrameBuffer& operator=(const RembrelFrameBuffer& other);
    // Copies every field; the source keeps its values.
    RembrelFrameBuffer& operator=(RembrelFrameBuffer&& other);

    int32_t sampleRateOrWidth; // video: pixels; audio: Hz
    int32_t channelsOrHeight;  // video: pixels; audio: channels
    int32_t bitsPerSample;     // audio only
    int32_t pitch;             // bytes per row of a picture in a locked surface
    int32_t rowCount;
    int32_t memoryType; // 0 plain memory, 2 and 3 the presenter's surfaces
    int64_t carriedValue;
    int32_t index;    // position in its pool, -1 when none
    double timestamp; // presentation time, seconds
    double duration;
    void* data;
    void* data2;
    int32_t dataSize; // valid bytes in data
    int32_t dataType; // a RembrelInterfaceVideoDataType_ or RembrelInterfaceAudioDataType_ value
    void* device;
    bool keyFrame;
    RembrelFrameCompletionInterface* owner;
};

struct REMBREL_EXPORT CBVideoDataStruct_ {
    CBVideoDataStruct_();

    int32_t dataType;
    int32_t rotation;
    int32_t memType;
    int32_t width;
    int32_t height;
    int32_t cropWidth;
    int32_t cropHeight;
    int32_t stride;
    double timestamp;
    int32_t size; // bytes each buffer must hold
    bool isMirror;
    double movieDuration;
    bool isKeyFrame;
};

struct CBAudioDataStruct_ {
    int32_t size; // bytes each buffer must hold
    int32_t sampleFreq;
    int32_t channels;
    int32_t reserved;
    double timestamp;
    int64_t movieDuration; // the encoded buffer's carriedValue
    bool isMirror;
    int32_t dataType;
};

} // namespace orvanti::rembrel::sdk
