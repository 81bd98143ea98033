// Records and enumerations shared by the AirPlay receiver library and its host.
#pragma once

#include <cstdint>

#define PELORUS_EXPORT __attribute__((visibility("default")))

namespace orvanti::pelorus::sdk {

// Video and audio data types share one numbering, so a frame buffer carries
// either in one field.
enum PelorusInterfaceVideoDataType_ {
    ENUM_INTERFACE_DATA_H264 = 0,
    ENUM_INTERFACE_DATA_H264_CONFIG_DATA = 1,
    ENUM_INTERFACE_DATA_JPEG = 2,
    ENUM_INTERFACE_DATA_AUDIO_JPEG = 3,
    ENUM_INTERFACE_DATA_RAW_YUV420 = 4,
    ENUM_INTERFACE_DATA_RAW_NV12 = 5,
    ENUM_INTERFACE_DATA_RAW_RGBA = 6,
    ENUM_INTERFACE_DATA_RAW_TEXT = 7,
    ENUM_INTERFACE_DATA_RAW_DX11_NV12 = 8,
    ENUM_INTERFACE_DATA_RAW_DX11_RGBA = 9,
    ENUM_INTERFACE_DATA_VIDEO_UNKNOWN = 10,
};

enum PelorusInterfaceAudioDataType_ {
    ENUM_INTERFACE_DATA_AAC = 11,
    ENUM_INTERFACE_DATA_AAC_CONFIG_DATA = 12,
    ENUM_INTERFACE_DATA_ALAC = 13,
    ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA = 14,
    ENUM_INTERFACE_DATA_PCM_DATA = 15,
    ENUM_INTERFACE_DATA_AUDIO_UNKNOWN = 16,
};

enum PelorusIntefaceNotifyType_ {
    ENUM_INTERFACE_NOTIFY_MIRROR = 0,
    ENUM_INTERFACE_NOTIFY_PLAYER_LOADING = 1,
    ENUM_INTERFACE_NOTIFY_PLAYER_PLAYING = 2,
    ENUM_INTERFACE_NOTIFY_PLAYER_PAUSED = 3,
    ENUM_INTERFACE_NOTIFY_PLAYER_STOP_STARTS = 4,
    ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS = 5,
    ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_STARTS = 6,
    ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_ENDS = 7,
    ENUM_INTERFACE_NOTIFY_AUDIO_THREAD_CLOSING_STARTS = 8,
    ENUM_INTERFACE_NOTIFY_AUDIO_THREAD_CLOSING_END = 9,
    ENUM_INTERFACE_NOTIFY_VIDEO_THREAD_CLOSING_STARTS = 10,
    ENUM_INTERFACE_NOTIFY_VIDEO_THREAD_CLOSING_END = 11,
    ENUM_INTERFACE_NOTIFY_INTERNAL_ERROR = 12,
    ENUM_INTERFACE_NOTIFY_ERROR_DRM_CONTENT = 13,
};

enum PelorusInterfaceMirrorQuality_ {
    ENUM_INTERFACE_MIRROR_QUALITY_HIGH = 0,
    ENUM_INTERFACE_MIRROR_QUALITY_MEDIUM = 1,
    ENUM_INTERFACE_MIRROR_QUALITY_LOW = 2,
};

enum PelorusInterfacePasswordType_ {
    ENUM_INTERFACE_PASSWORD_NONE = 0,
    ENUM_INTERFACE_PASSWORD_FIXED = 1,
    ENUM_INTERFACE_PASSWORD_PIN = 2,
};

class PelorusFrameBuffer;

// Where a consumer returns a used frame buffer: its owner.
class PELORUS_EXPORT PelorusFrameCompletionInterface {
public:
    virtual void VideoFrameComplete(PelorusFrameBuffer* buffer) = 0;
    virtual void AudioFrameComplete(PelorusFrameBuffer* buffer) = 0;

protected:
    // Never deleted through this interface, so its table holds no destructor.
    ~PelorusFrameCompletionInterface() = default;
};

// One audio or video frame. The buffer never owns `data`: whoever created the
// buffer frees it, and whoever receives it returns it through `owner`.
class PELORUS_EXPORT PelorusFrameBuffer {
public:
    PelorusFrameBuffer();
    PelorusFrameBuffer(const PelorusFrameBuffer& other);
    PelorusFrameBuffer(PelorusFrameBuffer&& other);
    PelorusFrameBuffer& operator=(const PelorusFrameBuffer& other);
    // Copies every field; the source keeps its values.
    PelorusFrameBuffer& operator=(PelorusFrameBuffer&& other);

    int32_t width;         // pixels; sample rate in Hz for decoded PCM
    int32_t height;        // pixels; channel count for decoded PCM
    int32_t bitsPerSample; // decoded audio only
    // Album, artist, genre and title, 64 NUL-terminated bytes each.
    char metadata[256];
    int32_t surfaceMode;
    double movieDuration; // seconds; 0.0 for live streams
    int32_t index;        // position in its allocated set, -1 when none
    double timestamp;     // presentation time, seconds
    double reservedTime;
    void* data;
    int32_t reserved;
    int32_t size;     // valid bytes in data
    int32_t dataType; // a PelorusInterfaceVideoDataType_ or PelorusInterfaceAudioDataType_ value
    void* device;
    bool isMirror;
    PelorusFrameCompletionInterface* owner;
};

struct PELORUS_EXPORT CBVideoDataStruct_ {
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
    int32_t reserved;
};

struct CBAudioDataStruct_ {
    int32_t size; // bytes each buffer must hold
    int32_t sampleFreq;
    int32_t channels;
    int32_t reserved;
    double timestamp;
    double movieDuration;
    bool isMirror;
    int32_t dataType;
};

} // namespace orvanti::pelorus::sdk
