#pragma once

#include "rtc/camerastarter.h"
#include "rtc/codecfactory.h"
#include "rtc/enginethread.h"
#include "rtc/rtcpipeline.h"
#include "rtc/trackconfig.h"
#include "rtc/videodevice.h"
#include "rtc/videotracksource.h"

#include <QMutex>
#include <QSize>
#include <QStringList>

#include <atomic>
#include <map>
#include <tuple>
#include <memory>

typedef struct _GNetworkMonitor GNetworkMonitor;

namespace qvrtc {

class AudioState;
class LoopbackAudioDevice;

// The one owner of the media machinery: its threads, the sources that
// outgoing tracks are made from, and the pipelines of peer connections.
// Operations check the status first and refuse with a warning naming it.
// Sources are made and dropped on the worker thread, tracks and pipelines on
// the signalling thread, each as a blocking call; callers may be on any thread.
// The camera alone starts and stops on the camera thread, without a wait.
class WebRTCCore
{
public:
    enum Status { Stopped = 0, Deinitializing = 1, Initializing = 2, Initialized = 3 };

    static WebRTCCore* instance();

    virtual std::shared_ptr<VideoTrackSource> createCameraSource(const VideoDevice& device);
    virtual void setCapability(const QString& deviceId, const Capability& capability);
    virtual ~WebRTCCore();

    void init();
    void deinit();
    int status() const { return m_status; }

    std::shared_ptr<RtcPipeline> createPeerConnection(const RtcConfiguration& configuration);
    std::shared_ptr<MediaTrack> createTrack(const TrackConfig& config);

    std::shared_ptr<VideoTrackSource> createScreenSource(const VideoDevice& device);
    std::shared_ptr<VideoTrackSource> createWindowSource(const VideoDevice& device);
    std::shared_ptr<VideoTrackSource> createActiveDisplaySource(const VideoDevice& device);
    std::shared_ptr<VideoTrackSource> activeDisplaySource(const QString& deviceId);

    void removeVideoSource(const VideoDevice& device);
    void cleanCameraCapturer();
    void cleanDesktopCapturer();
    void cleanWindowCapturer();
    void cleanActiveDisplaySources();

    EngineThread* workerThread() const;
    // The audio device module; null while the engine is not initialised.
    LoopbackAudioDevice* audioDevice() const;
    // The calls' use of the audio device module; lives as long as the engine object.
    AudioState* audioState() const { return m_audioState.get(); }
    EngineThread* signalingThread() const;
    CameraStarter& camera() { return m_camera; }

    QSize maxDesktopSize() const { return m_maxDesktopSize; }
    int maxFps() const { return m_maxFps; }
    int frameInterval() const { return m_frameInterval; }
    bool preferH264() const { return m_preferH264; }
    bool activeDisplayForward() const { return m_activeDisplayForward; }
    void setActiveDisplayForward(bool forward) { m_activeDisplayForward = forward; }

    // The capture kinds' source factories, installed by the capture layer.
    // Another camera factory than the system's cameras (tests' stand-ins).
    void setCameraSourceFactory(VideoSourceFactory factory)
    {
        m_cameraFactory = std::move(factory);
        m_systemCamera = false;
    }
    // The system's cameras, as at the start.
    void useSystemCameras();
    void setScreenSourceFactory(VideoSourceFactory factory) { m_screenFactory = std::move(factory); }
    void setWindowSourceFactory(VideoSourceFactory factory) { m_windowFactory = std::move(factory); }
    void setActiveDisplaySourceFactory(VideoSourceFactory factory) { m_activeDisplayFactory = std::move(factory); }

    // The codec policy peer connections decode and encode with; null until
    // the first init. The video decoder factory may be used from any thread.
    VideoDecoderFactory* videoDecoderFactory() const { return m_videoDecoderFactory.get(); }
    VideoEncoderFactory* videoEncoderFactory() const { return m_videoEncoderFactory.get(); }
    std::shared_ptr<AudioDecoderFactory> audioDecoderFactory() const { return m_audioDecoderFactory; }
    std::shared_ptr<AudioEncoderFactory> audioEncoderFactory() const { return m_audioEncoderFactory; }

    // Element factories the engine cannot work without.
    static const char* const kRequiredElements[];

    int sourceCount() const;

protected:
    WebRTCCore();

private:
    // A screen or window source is per screen or window, not per kind.
    struct SourceKey
    {
        QString id;
        int screenId;
        int windowId;
        bool operator<(const SourceKey& other) const
        {
            return std::tie(id, screenId, windowId) < std::tie(other.id, other.screenId, other.windowId);
        }
    };
    struct SourceKind;

    void setStatus(int status);
    bool startThread(std::unique_ptr<EngineThread>& thread, const char* name, const char* notInitializing,
                     const char* alreadyStarted, const char* isNull);
    void stopThreads();
    void startNetworkMonitor();
    void stopNetworkMonitor();
    std::shared_ptr<VideoTrackSource> createSource(const SourceKind& kind, const VideoDevice& device);
    bool mayClean(const char* refusal, bool onlyWhileDeinitializing) const;
    void cleanSources(const char* removingText, const QStringList& ids);
    std::shared_ptr<MediaTrack> createAudioTrack(const QString& uuid, TrackType type);
    static bool elementsPresent();

    std::atomic<int> m_status {Stopped};
    std::unique_ptr<EngineThread> m_workerThread;
    std::unique_ptr<EngineThread> m_networkThread;
    std::unique_ptr<EngineThread> m_signalingThread;
    CameraStarter m_camera;
    GNetworkMonitor* m_networkMonitor = nullptr; // a reference, taken and dropped on the network thread
    unsigned long m_networkChangedHandler = 0;

    mutable QMutex m_mutex; // guards m_sources
    std::map<SourceKey, std::shared_ptr<VideoTrackSource>> m_sources;

    VideoSourceFactory m_cameraFactory;
    bool m_systemCamera = true; // m_cameraFactory starts the system's cameras
    VideoSourceFactory m_screenFactory;
    VideoSourceFactory m_windowFactory;
    VideoSourceFactory m_activeDisplayFactory;

    QSize m_maxDesktopSize;
    int m_maxFps = 0;
    CodecFactory m_codecFactory;
    std::unique_ptr<VideoDecoderFactory> m_videoDecoderFactory;
    std::unique_ptr<VideoEncoderFactory> m_videoEncoderFactory;
    std::shared_ptr<AudioDecoderFactory> m_audioDecoderFactory;
    std::shared_ptr<AudioEncoderFactory> m_audioEncoderFactory;
    std::unique_ptr<LoopbackAudioDevice> m_audioDevice; // made and dropped on the worker thread
    const std::unique_ptr<AudioState> m_audioState;
    int m_frameInterval = 66;
    bool m_preferH264 = true;
    bool m_activeDisplayForward = true;
};

} // namespace qvrtc
