// Records and enumerations shared by the Miracast receiver library and its host.
#pragma once

#include <cstdint>

#define TOLVANE_EXPORT __attribute__((visibility("default")))

namespace orvanti::tolvane::sdk {

// Video and audio data types share one numbering, so a frame buffer carries
// either in one field. Values shared with the other receiver libraries keep
// their names, which the media framework reads.
enum TolvaneInterfaceVideoDataType_ {
    ENUM_INTERFACE_DATA_H264 = 0,
    ENUM_INTERFACE_DATA_H264_CONFIG_DATA = 1,
    ENUM_INTERFACE_DATA_RAW_NV12 = 5,
    ENUM_INTERFACE_DATA_RAW_DX11_NV12 = 8,
};

enum TolvaneInterfaceAudioDataType_ {
    ENUM_INTERFACE_DATA_AAC = 11,
    ENUM_INTERFACE_DATA_AAC_CONFIG_DATA = 12,
    ENUM_INTERFACE_DATA_PCM_DATA = 15,
    ENUM_INTERFACE_DATA_NONE = 16,
};

enum TolvaneIntefaceNotifyType_ {
    ENUM_INTERFACE_NOTIFY_STREAM_STARTED = 2,
    ENUM_INTERFACE_NOTIFY_SOURCE_UNREACHABLE = 12,
};

// 0: push button or a PIN the receiver shows; other values: PIN only.
enum TolvaneInterfacePasswordType_ {
    ENUM_INTERFACE_PASSWORD_PUSH_BUTTON_OR_PIN = 0,
    ENUM_INTERFACE_PASSWORD_PIN = 1,
};

// 1 offers 1280x720 only; 0 adds 1920x1080; other values add a third format
// to the second-generation answer.
enum TolvaneInterfaceMirrorQuality_ {
    ENUM_INTERFACE_MIRROR_QUALITY_HIGH = 0,
    ENUM_INTERFACE_MIRROR_QUALITY_MEDIUM = 1,
    ENUM_INTERFACE_MIRROR_QUALITY_ULTRA = 2,
};

// Recorded only.
enum TolvaneWFDMode_ {
    ENUM_WFD_MODE_NONE = 0,
    ENUM_WFD_MODE_SINK = 1,
};

class TolvaneFrameBuffer;

// Where a consumer returns a used frame buffer: its owner.
class TOLVANE_EXPORT TolvaneFrameCompletionInterface {
public:
    virtual void VideoFrameComplete(TolvaneFrameBuffer* buffer) = 0;
    virtual void AudioFrameComplete(TolvaneFrameBuffer* buffer) = 0;

protected:
    // Never deleted through this interface, so its table holds no destructor.
    ~TolvaneFrameCompletionInterface() = default;
};

// One audio or video frame. The buffer never owns `data`: whoever created the
// buffer frees it, and whoever receives it returns it through `owner`.
class TOLVANE_EXPORT TolvaneFrameBuffer {
public:
    TolvaneFrameBuffer();
    TolvaneFrameBuffer(const TolvaneFrameBuffer& other);
    TolvaneFrameBuffer(TolvaneFrameBuffer&& other);
    TolvaneFrameBuffer& operator=(const TolvaneFrameBuffer& other);
    // Copies every field; the source keeps its values.
    TolvaneFrameBuffer& operator=(TolvaneFrameBuffer&& other);

    int32_t sampleRateOrWidth; // video: pixels; audio: Hz
    int32_t channelsOrHeight;  // video: pixels; audio: channels
    int32_t bitsPerSample;     // audio only
    int32_t pitch;
    int32_t rowCount;
    int32_t memoryType;
    int64_t carriedValue;
    int32_t index; // position in its pool, -1 when none
    double timestamp; // presentation time, seconds
    double duration;
    void* data;
    void* data2;
    int32_t dataSize; // valid bytes in data
    int32_t dataType; // a TolvaneInterfaceVideoDataType_ or TolvaneInterfaceAudioDataType_ value
    void* device;
    bool keyFrame;
    TolvaneFrameCompletionInterface* owner;
};

struct TOLVANE_EXPORT CBVideoDataStruct_ {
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
    int64_t movieDuration;
    bool isMirror;
    int32_t dataType;
};

} // namespace orvanti::tolvane::sdk
