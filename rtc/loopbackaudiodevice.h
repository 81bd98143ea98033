#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

namespace qvrtc {

// The engine's audio device module over the sound server: the server's sources
// for recording and one more, "AudioLoopBack", which records what the default
// sink plays (its monitor, resolved when it is selected); the server's sinks
// for playout. Answers 0 or -1 like the module it stands in for; indexes are
// positions in the server's current lists, 65535 the server's default device.
class LoopbackAudioDevice
{
public:
    static constexpr uint16_t kDefaultDevice = 65535;
    static constexpr const char* kLoopbackName = "AudioLoopBack";
    static constexpr const char* kLoopbackGuid = "0000-0000-0000";
    // Speaker levels run 0..kMaxSpeakerVolume, mapped linearly onto the sink's volume.
    static constexpr uint32_t kMaxSpeakerVolume = 255;

    // Recorded audio: 16-bit little-endian stereo at 48 kHz in blocks of about 10 ms.
    using PcmSink = std::function<void(const QByteArray& pcm)>;

    LoopbackAudioDevice();
    ~LoopbackAudioDevice();
    LoopbackAudioDevice(const LoopbackAudioDevice&) = delete;
    LoopbackAudioDevice& operator=(const LoopbackAudioDevice&) = delete;

    int16_t RecordingDevices() const;
    int32_t RecordingDeviceName(uint16_t index, QString* name, QString* guid) const;
    int32_t SetRecordingDevice(uint16_t index);
    int32_t InitRecording();
    int32_t StartRecording();
    int32_t StopRecording();
    bool RecordingIsInitialized() const;

    int16_t PlayoutDevices() const;
    int32_t PlayoutDeviceName(uint16_t index, QString* name, QString* guid) const;
    int32_t SetPlayoutDevice(uint16_t index);
    int32_t InitPlayout();
    int32_t StartPlayout();
    int32_t StopPlayout();
    bool PlayoutIsInitialized() const;
    bool Playing() const;

    int32_t SetSpeakerMute(bool mute);
    int32_t SpeakerMute(bool* muted) const;
    int32_t SetMicrophoneMute(bool mute);
    int32_t MicrophoneMute(bool* muted) const;
    int32_t SetSpeakerVolume(uint32_t volume);
    int32_t SpeakerVolume(uint32_t* volume) const;

    void setPcmSink(PcmSink sink);

    // A playback branch of a peer's pipeline (made by playbackDescription):
    // it follows the selected output device and the playout state. Held weakly.
    void addPlayback(GstElement* branch);
    // The tail of a playback branch after the decoder.
    static QString playbackDescription();
    // Server name of the selected output; empty for the server's default.
    QString playoutDeviceName() const;

private:
    static int onSample(GstElement* appsink, void* data);
    void applyToPlaybacks();
    QString sinkName() const;
    QString sourceName() const;

    mutable QMutex m_mutex;
    QString m_recordingDevice; // server name; empty for the default source
    QString m_playoutDevice;   // server name; empty for the default sink
    bool m_loopbackSelected = false;
    bool m_recordingInitialized = false;
    bool m_recording = false;
    bool m_playoutInitialized = false;
    bool m_playing = false;
    // Like the microphone, the speaker stays initialised once playout was:
    // mute and volume keep working between calls.
    bool m_speakerInitialized = false;
    bool m_microphoneInitialized = false;
    GstElement* m_recorder = nullptr; // recording pipeline while initialised
    PcmSink m_pcmSink;
    struct Playback;
    std::vector<std::unique_ptr<Playback>> m_playbacks;
};

} // namespace qvrtc
