#pragma once

#include "rtc/audiosinkinterface.h"
#include "rtc/videoframe.h"

#include <QString>

#include <atomic>
#include <memory>

typedef struct _GstBuffer GstBuffer;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;

namespace qvrtc {

// One outgoing track's chain into a webrtcbin: appsrc → valve → convert →
// encoder and payloader → a new send-and-receive transceiver whose stream id
// is the track's media stream id. Video frames arrive through OnFrame from
// the track's source; recorded audio through OnData from the engine's audio state.
class SendBranch : public VideoSinkInterface, public AudioSinkInterface
{
public:
    enum class Kind { Video, Audio };

    // encoder: the encoder and payloader in gst-launch syntax, as the codec
    // factories give it; serial: the number of webrtcbin's sink pad. Null,
    // with the cause logged, when the chain or the transceiver cannot be
    // made; then nothing is left in the pipeline.
    static std::unique_ptr<SendBranch> create(GstElement* pipeline, GstElement* webrtcbin, Kind kind,
                                              const QString& encoder, const QString& mediaStreamId,
                                              unsigned serial);
    // Unlinks from webrtcbin and stops the chain; the transceiver turns inactive.
    ~SendBranch() override;

    SendBranch(const SendBranch&) = delete;
    SendBranch& operator=(const SendBranch&) = delete;

    void OnFrame(const VideoFrame& frame) override;
    void OnData(const QByteArray& pcm) override;
    // Media flows or is dropped before the encoder; the transceiver stays.
    void setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }
    Kind kind() const { return m_kind; }
    // Whether the encoded stream has fixed its format, payload type included
    // (after the first frame).
    bool hasFormat() const;
    // The transceiver (a reference held by the branch).
    GstWebRTCRTPTransceiver* transceiver() const { return m_transceiver; }

    // Frames queued before the encoder; older ones are dropped beyond it.
    static constexpr int kMaxQueuedBuffers = 3;

private:
    SendBranch(Kind kind, GstElement* pipeline, GstElement* webrtcbin);

    const Kind m_kind;
    GstElement* m_pipeline;
    GstElement* m_webrtcbin;
    GstElement* m_bin = nullptr;
    GstElement* m_appsrc = nullptr;
    GstElement* m_valve = nullptr;
    GstPad* m_webrtcPad = nullptr;
    GstWebRTCRTPTransceiver* m_transceiver = nullptr;
    std::atomic<bool> m_enabled {true};
    int m_width = 0;
    int m_height = 0;
};

// A buffer over the planes themselves, with their strides in its video meta:
// every branch fed the same picture pushes the same pixels, none copies them.
GstBuffer* wrapI420(const std::shared_ptr<I420BufferInterface>& planes);

} // namespace qvrtc
