/*
 * Starts and stops the engine's shared threads and devices, and hands out peers, tracks and video
 * sources while it is initialized. init() goes from Stopped through Initializing to Initialized,
 * and deinit() goes back through Deinitializing; the other entry points test m_status first.
 * createTrack() turns a track config into a device and gets its source from createSource(), which
 * shares sources through the m_sources map under m_mutex. Work is passed to the engine threads
 * with blocking calls, so a caller waits for the result and lambdas may capture its locals by
 * reference.
 */
#include "rtc/webrtccore.h"

#include "rtc/activedisplayvideocaptureimpl.h"
#include "rtc/audiomanagerdefault.h"
#include "rtc/audiostate.h"
#include "rtc/capturertracksource.h"
#include "rtc/desktopcapture.h"
#include "rtc/windowcapture.h"
#include "rtc/loopbackaudiodevice.h"

#include "rtc/logredaction.h"
#include "rtc/proxy.h"

#include <QCoreApplication>
#include <QDebug>

#include <gio/gio.h>
#include <gst/gst.h>

namespace qvrtc {

namespace {

constexpr int kMaxDesktopWidth = 1920;
constexpr int kMaxDesktopHeight = 1080;
constexpr int kMaxFps = 15;
// 1000 ms / 15 frames is 66.7 ms, cut to whole milliseconds.
constexpr int kFrameIntervalMs = 66;

// Fixed ids, one per kind of source and not per physical device. createTrack() puts them into the
// device, and the clean methods pick map entries by them, so both sides must use the same
// constants.
const char kCameraId[] = "CameraId";
const char kDesktopId[] = "DesktopId";
const char kWindowId[] = "WindowId";
const char kADScreenId[] = "ADScreenId";
const char kADCameraId[] = "ADCameraId";

// Only logs the change; no connection is restarted from here.
void onNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer)
{
    qDebug() << Q_FUNC_INFO << "Network changed; available:" << bool(available)
             << "connectivity:" << int(g_network_monitor_get_connectivity(monitor));
}

// Runs while the application object is destroyed, before static destruction.
void deinitAtExit()
{
    // init() registers this routine, so the instance already exists here. The status test avoids
    // the warning deinit() would log for an engine that was stopped earlier.
    WebRTCCore* core = WebRTCCore::instance();
    if (core->status() == WebRTCCore::Initialized)
        core->deinit();
}

} // namespace

// The closing nullptr ends the loop in elementsPresent(), so new names go before it.
const char* const WebRTCCore::kRequiredElements[] = {
    "webrtcbin",    "nicesrc",  "dtlssrtpenc", "sctpenc", "rtph264depay", "rtpvp8depay",
    "h264parse",    "appsink",  "appsrc",      "opusenc", "rtpopuspay",   nullptr,
};

// What differs between the kinds of source that createSource() makes: its log texts, its factory
// and its thread. The factory is a pointer to a member, so the static kinds below pick up whatever
// factory the core holds at the time of the call.
struct WebRTCCore::SourceKind
{
    const char* notInitialized;
    const char* alreadyExist;
    const char* creating; // null: no line
    const char* isNull;
    VideoSourceFactory WebRTCCore::*factory;
    bool onCameraThread = false;
};

WebRTCCore* WebRTCCore::instance()
{
    // Never destroyed: the engine stops with the application object, not in static destruction.
    static WebRTCCore* core = new WebRTCCore;
    return core;
}

WebRTCCore::WebRTCCore()
    : m_codecFactory(QSize(kMaxDesktopWidth, kMaxDesktopHeight), kMaxFps)
    , m_audioState(std::make_unique<AudioState>())
{
    qDebug() << Q_FUNC_INFO << "Max desktop size: " << kMaxDesktopWidth << " x " << kMaxDesktopHeight;
    qDebug() << Q_FUNC_INFO << "Setting maximum screen capture FPS to:" << kMaxFps;
    m_maxDesktopSize = QSize(kMaxDesktopWidth, kMaxDesktopHeight);
    m_maxFps = kMaxFps;
    m_frameInterval = kFrameIntervalMs;
    useSystemCameras();
    m_screenFactory = createDesktopTrackSource;
    m_windowFactory = createWindowTrackSource;
    m_activeDisplayFactory = createActiveDisplayTrackSource;
}

WebRTCCore::~WebRTCCore() = default;

// The device argument is ignored, as m_camera chooses the camera itself. m_systemCamera tells
// createSource() that it may ask m_camera first whether there is a camera at all.
void WebRTCCore::useSystemCameras()
{
    m_cameraFactory = [this](const VideoDevice&) { return m_camera.startSystemCamera(); };
    m_systemCamera = true;
}

// Does not check the transition; init() and deinit() test the old status before they call it.
void WebRTCCore::setStatus(int status)
{
    qDebug() << Q_FUNC_INFO << "Old Status: " << int(m_status) << ", New Status: " << status;
    m_status = status;
}

bool WebRTCCore::elementsPresent()
{
    bool present = true;
    for (const char* const* name = kRequiredElements; *name; ++name) {
        GstElementFactory* factory = gst_element_factory_find(*name);
        if (!factory) {
            // The loop goes on after a miss, so one run logs the names of all missing elements.
            qCritical() << Q_FUNC_INFO << "GStreamer element missing:" << *name;
            present = false;
            continue;
        }
        // gst_element_factory_find returns a reference that the caller must release.
        gst_object_unref(factory);
    }
    return present;
}

// Makes sure one engine thread runs and returns whether it does. A thread that is already running
// counts as success. On failure `thread` may still hold an object, which stopThreads() releases.
bool WebRTCCore::startThread(std::unique_ptr<EngineThread>& thread, const char* name, const char* notInitializing,
                             const char* alreadyStarted, const char* isNull)
{
    if (m_status != Initializing) {
        qWarning() << Q_FUNC_INFO << notInitializing << int(m_status);
        return false;
    }
    if (thread && thread->isRunning()) {
        qDebug() << Q_FUNC_INFO << alreadyStarted;
        return true;
    }
    thread = std::make_unique<EngineThread>(QString::fromLatin1(name));
    if (!thread) {
        qWarning() << Q_FUNC_INFO << isNull;
        return false;
    }
    return thread->startLoop();
}

// Runs after the network thread has started. Because the call blocks, the monitor and its handler
// id are set when this returns, and stopNetworkMonitor() can rely on both.
void WebRTCCore::startNetworkMonitor()
{
    m_networkThread->blockingCall([this] {
        // GLib keeps ownership of the default monitor, so a reference is taken here to match the
        // unref on stopping.
        m_networkMonitor = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
        m_networkChangedHandler
            = g_signal_connect(m_networkMonitor, "network-changed", G_CALLBACK(onNetworkChanged), nullptr);
    });
}

void WebRTCCore::stopNetworkMonitor()
{
    // Null when init() failed before the monitor was started, which makes this a no-op on that
    // path.
    if (!m_networkMonitor)
        return;
    m_networkThread->blockingCall([this] {
        // The default monitor can outlive our reference, so dropping the reference alone would
        // leave the handler connected.
        g_signal_handler_disconnect(m_networkMonitor, m_networkChangedHandler);
        g_object_unref(m_networkMonitor);
        m_networkMonitor = nullptr;
        m_networkChangedHandler = 0;
    });
}

// Serves both a full stop and a start that broke off halfway, so every step must cope with
// something that never started, m_camera.stop() included.
void WebRTCCore::stopThreads()
{
    m_camera.stop();
    // The monitor is released by a call on the network thread, so this has to come before that
    // thread is reset.
    if (m_networkThread)
        stopNetworkMonitor();
    m_networkThread.reset();
    m_workerThread.reset();
    m_signalingThread.reset();
}

// Brings the engine up, or leaves it Stopped so that a later call can try again. Any status but
// Stopped is refused with a warning and nothing changes, so a second init() does no harm to a
// running engine.
void WebRTCCore::init()
{
    if (m_status != Stopped) {
        qWarning() << Q_FUNC_INFO << "Impossible to init webrtc resources, WebRTCCore is not stopped. Current status"
                   << int(m_status);
        return;
    }
    setStatus(Initializing);
    // Must come before elementsPresent(), which looks up the GStreamer registry.
    gst_init(nullptr, nullptr);
    LogRedaction::installGstreamerBridge();
    if (QCoreApplication::instance()) {
        // The static flag keeps repeated init and deinit cycles from adding the routine again.
        // Without an application object nothing is registered, and a later init() that finds one
        // does it then.
        static bool exitRegistered = false;
        if (!exitRegistered) {
            qAddPostRoutine(&deinitAtExit);
            exitRegistered = true;
        }
    }
    if (!elementsPresent()) {
        qCritical() << Q_FUNC_INFO << "WebRTC cannot start: GStreamer elements are missing";
        setStatus(Stopped);
        return;
    }

    // The chain stops at the first failure: if the network thread does not start, the signaling
    // thread and the camera are not tried.
    const bool started
        = startThread(m_workerThread, "QVRTCWorkerThread",
                      "Impossible to init webrtc worker thread. WebRTCCore is not initializing. Current status",
                      "WebRTC WorkerThread already started", "WebRTC WorkerThread is NULL")
        && startThread(m_networkThread, "QVRTCNetworkThread",
                       "Impossible to init webrtc network thread. WebRTCCore is not initializizing. Current status",
                       "WebRTC NetworkThread already started", "WebRTC NetworkThread is NULL")
        && startThread(m_signalingThread, "QVRTCSignalingThread",
                       "Impossible to init webrtc signaling thread. WebRTCCore is not initializing. Current status",
                       "WebRTC SignalingThread already started", "WebRTC SignalingThread is NULL")
        && m_camera.start();
    if (!started) {
        qWarning() << Q_FUNC_INFO << "Could not init all the WebRTC Threads";
        // Releases the part of the chain that did start, before the status allows another init().
        stopThreads();
        setStatus(Stopped);
        return;
    }
    startNetworkMonitor();
    // The audio device is created on the worker thread, and deinit() destroys it there too.
    m_workerThread->blockingCall([this] {
        m_audioDevice = std::make_unique<LoopbackAudioDevice>();
        // The sink keeps a plain pointer to the audio state. That state is made in the constructor
        // and stays through deinit(), so it outlives the device that calls it.
        m_audioDevice->setPcmSink([state = m_audioState.get()](const QByteArray& pcm) { state->deliver(pcm); });
    });
    // The codec factories survive deinit(), so a second init() reuses them. The decoder factory
    // stands for all four, as they are set together.
    if (!m_videoDecoderFactory) {
        m_videoDecoderFactory = m_codecFactory.videoDecoderFactory();
        m_videoEncoderFactory = m_codecFactory.videoEncoderFactory();
        m_audioDecoderFactory = m_codecFactory.audioDecoderFactory();
        m_audioEncoderFactory = m_codecFactory.audioEncoderFactory();
    }
    qDebug() << Q_FUNC_INFO << "Factory created";
    // Set last, since this status is what opens createPeerConnection(), createTrack() and the
    // accessors to callers.
    setStatus(Initialized);
}

// Takes the engine down in the reverse sense of init(): sources first, then the audio device, then
// the threads. The first two need the worker thread, so stopThreads() cannot move up.
void WebRTCCore::deinit()
{
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO
                   << "Impossible to deinit WebRTCCore singleton instance. WebRTCCore is not initialized. Current status"
                   << int(m_status);
        return;
    }
    // Set before the cleaning: cleanActiveDisplaySources() refuses to run in any other status, and
    // from here on createSource() turns new requests away.
    setStatus(Deinitializing);
    cleanDesktopCapturer();
    cleanWindowCapturer();
    cleanCameraCapturer();
    cleanActiveDisplaySources();
    m_workerThread->blockingCall([this] { m_audioDevice.reset(); });
    stopThreads();
    setStatus(Stopped);
}

// The core keeps ownership, as it does for audioDevice() and signalingThread(). The pointers must
// not be used after deinit(), which destroys the objects; outside Initialized these accessors warn
// and return null.
EngineThread* WebRTCCore::workerThread() const
{
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO
                   << "Impossible to retrieve webrtc worker thread. WebRTCCore is not initialized. Current status"
                   << int(m_status);
        return nullptr;
    }
    return m_workerThread.get();
}

LoopbackAudioDevice* WebRTCCore::audioDevice() const
{
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO
                   << "Impossible to retrieve the audio device. WebRTCCore is not initialized. Current status"
                   << int(m_status);
        return nullptr;
    }
    return m_audioDevice.get();
}

EngineThread* WebRTCCore::signalingThread() const
{
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO
                   << "Impossible to retrieve webrtc signaling thread. WebRTCCore is not initialized. Current status"
                   << int(m_status);
        return nullptr;
    }
    return m_signalingThread.get();
}

std::shared_ptr<RtcPipeline> WebRTCCore::createPeerConnection(const RtcConfiguration& configuration)
{
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO << "Impossible to create a peer. WebRTCCore is not initialized. Current status"
                   << int(m_status);
        return nullptr;
    }
    qDebug() << Q_FUNC_INFO << "Creating connection.";
    // Read on the caller's thread, once per peer: the pipeline is created with the proxy
    // configuration as it is now.
    const ProxyConfig proxy = Proxy::instance()->config();
    return m_signalingThread->blockingCall([&] { return RtcPipeline::create(configuration, proxy); });
}

// Makes an outgoing track, or returns null when the engine is not initialized or no source could
// be had. Audio tracks leave early without a source. Video tracks describe their input as a
// VideoDevice, and tracks whose id, screen and window all agree share one source.
std::shared_ptr<MediaTrack> WebRTCCore::createTrack(const TrackConfig& config)
{
    qDebug() << Q_FUNC_INFO << "type: " << int(config.type()) << ", uuid: " << config.uuid()
             << ", mediaStreamId: " << config.mediaStreamId();
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO << "Impossible to create the track. WebRTCCore is not initialized. Current status"
                   << int(m_status);
        return nullptr;
    }

    std::shared_ptr<VideoTrackSource> source;
    VideoDevice device;
    switch (config.type()) {
    case TrackType::Audio:
    case TrackType::AudioLoopback:
        qDebug() << Q_FUNC_INFO << "Creating audio track.";
        return createAudioTrack(config.uuid(), config.type());
    case TrackType::Screen:
        device = VideoDevice(QStringLiteral("Desktop"), kDesktopId, {});
        // The screen id is part of the map key: tracks of screens 1 and 2 both carry "DesktopId"
        // but get separate sources, while two tracks of screen 1 share one.
        device.setScreenId(config.screenId());
        qDebug() << Q_FUNC_INFO << "Creating video source for a screen track. Device: " << device.name();
        source = createScreenSource(device);
        break;
    case TrackType::Camera:
        device = VideoDevice(QStringLiteral("Camera"), kCameraId, {});
        qDebug() << Q_FUNC_INFO << "Creating video source for a camera track. Device: " << device.name();
        source = createCameraSource(device);
        break;
    case TrackType::ScreenAD:
    case TrackType::CameraAD: {
        const bool screen = config.type() == TrackType::ScreenAD;
        // Without forwarding no source is made, and the caller gets null just as it does on a
        // failure.
        if (!m_activeDisplayForward) {
            qDebug() << Q_FUNC_INFO
                     << (screen ? "Receiving a request for screenAD track, but Active Display forward is disabled"
                                : "Receiving a request for cameraAD track, but Active Display forward is disabled");
            return nullptr;
        }
        device = screen ? VideoDevice(QStringLiteral("ADScreen"), kADScreenId, {})
                        : VideoDevice(QStringLiteral("ADCamera"), kADCameraId, {});
        device.setScreenId(config.screenId());
        qDebug() << Q_FUNC_INFO
                 << (screen ? "Creating video source for a screenAD track. Device: "
                            : "Creating video source for a cameraAD track. Device: ")
                 << device.name();
        source = createActiveDisplaySource(device);
        break;
    }
    case TrackType::Window:
        device = VideoDevice(QStringLiteral("Window"), kWindowId, {});
        // Plays the part the screen id plays for screens: each window gets a source of its own
        // under the common "WindowId".
        device.setWindowId(config.windowId());
        qDebug() << Q_FUNC_INFO << "Creating video source for a window track. Device: " << device.name();
        source = createWindowSource(device);
        break;
    // Other track types leave `source` null and are turned away by the check below.
    default:
        break;
    }
    if (!source) {
        qWarning() << Q_FUNC_INFO << "VideoTrackSourceInterface is NULL";
        return nullptr;
    }
    // The track holds its own reference to the source, next to the one in m_sources.
    return m_signalingThread->blockingCall([&] {
        return std::make_shared<MediaTrack>(MediaTrack {config.type(), config.uuid(), source});
    });
}

std::shared_ptr<MediaTrack> WebRTCCore::createAudioTrack(const QString& uuid, TrackType type)
{
    qDebug() << Q_FUNC_INFO << "id: " << uuid << ", type: " << int(type);
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO << "Impossible to create an audio track. WebRTCCore is not initialized. Current status"
                   << int(m_status);
        return nullptr;
    }
    qDebug() << Q_FUNC_INFO << (type == TrackType::AudioLoopback ? "Setting audio loopback device"
                                                                  : "Setting user input device");
    // The input is switched on the shared AudioManagerDefault instance and not on the track, so
    // creating an audio track also changes that common setting.
    if (type == TrackType::AudioLoopback)
        AudioManagerDefault::instance()->setLoopbackInput();
    else
        AudioManagerDefault::instance()->resetUserInput();
    return m_signalingThread->blockingCall(
        [&] { return std::make_shared<MediaTrack>(MediaTrack {type, uuid, nullptr}); });
}

// Returns the shared source for a device and makes it on first use. A source found in the map is
// returned as it is; otherwise the kind's factory runs on the camera or the worker thread and its
// result is stored.
std::shared_ptr<VideoTrackSource> WebRTCCore::createSource(const SourceKind& kind, const VideoDevice& device)
{
    qDebug() << Q_FUNC_INFO << "id: " << device.id() << ", name: " << device.name();
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO << kind.notInitialized << int(m_status);
        return nullptr;
    }
    // Held while the factory runs, so two callers cannot both create the same source. The factory
    // works on another thread while this one waits, so it must not call anything that locks
    // m_mutex, or both would wait forever.
    QMutexLocker locker(&m_mutex);
    const SourceKey key {device.id(), device.screenId(), device.windowId()};
    const auto found = m_sources.find(key);
    if (found != m_sources.end()) {
        qDebug() << Q_FUNC_INFO << kind.alreadyExist;
        return found->second;
    }
    if (kind.creating)
        qDebug() << Q_FUNC_INFO << kind.creating;
    const VideoSourceFactory& factory = this->*kind.factory;
    std::shared_ptr<VideoTrackSource> source;
    // With m_systemCamera false the check for a camera is skipped and the factory decides by
    // itself.
    if (kind.onCameraThread) {
        // With no camera to try the answer is known at once.
        if (!m_systemCamera || m_camera.hasSystemCamera())
            source = m_camera.startCamera(factory, device);
    } else if (factory) {
        const VideoDevice copy(device);
        source = m_workerThread->blockingCall([&] { return factory(copy); });
    }
    // An empty factory ends here as well. A failure is not stored, so the next request tries
    // again.
    if (!source) {
        qWarning() << Q_FUNC_INFO << kind.isNull << device.name() << "is NULL";
        return nullptr;
    }
    qDebug() << Q_FUNC_INFO << "Sources map size: " << m_sources.size() << ". Adding new source with key "
             << device.id() << " to map.";
    // The map's reference keeps the source alive with no track using it, until removeVideoSource()
    // or one of the clean methods erases it.
    m_sources.emplace(key, source);
    qDebug() << Q_FUNC_INFO << "Current sources map size: " << m_sources.size();
    return source;
}

std::shared_ptr<VideoTrackSource> WebRTCCore::createCameraSource(const VideoDevice& device)
{
    // The final `true` sends creation through m_camera.startCamera() in place of the worker
    // thread.
    static const SourceKind kind {
        "Impossible to create a Camera VideoSource. WebRTCCore is not initialized. Current status",
        "The Camera VideoSource already exist.", "Creating camera VideoSource.", "The Camera VideoSource for ",
        &WebRTCCore::m_cameraFactory, true};
    return createSource(kind, device);
}

std::shared_ptr<VideoTrackSource> WebRTCCore::createScreenSource(const VideoDevice& device)
{
    // The null text makes createSource() leave out its "creating" line for screens.
    static const SourceKind kind {
        "Impossible to create a Screen VideoSource. WebRTCCore is not initialized. Current status",
        "The Desktop VideoSource already exist.", nullptr, "The Screen VideoSource for ",
        &WebRTCCore::m_screenFactory};
    return createSource(kind, device);
}

std::shared_ptr<VideoTrackSource> WebRTCCore::createWindowSource(const VideoDevice& device)
{
    static const SourceKind kind {
        "Impossible to create a Window VideoSource. WebRTCCore is not initialized. Current status",
        "The Window VideoSource already exist.", "Creating Window VideoSource.", "The Window VideoSource for ",
        &WebRTCCore::m_windowFactory};
    return createSource(kind, device);
}

std::shared_ptr<VideoTrackSource> WebRTCCore::createActiveDisplaySource(const VideoDevice& device)
{
    // One kind serves both the screen and the camera of an active display; the device id keeps
    // their sources apart in the map.
    static const SourceKind kind {
        "Impossible to create an Active Display VideoSource. WebRTCCore is not initialized. Current status",
        "The Active Display VideoSource already exist.", "Creating Active Display VideoCapturer.",
        "The Active Display VideoSource for ", &WebRTCCore::m_activeDisplayFactory};
    return createSource(kind, device);
}

// Looks up by device id alone, so where several screens share that id the first entry in map order
// is returned. It only finds sources that createTrack() or createSource() has already made.
std::shared_ptr<VideoTrackSource> WebRTCCore::activeDisplaySource(const QString& deviceId)
{
    QMutexLocker locker(&m_mutex);
    for (const auto& entry : m_sources) {
        if (entry.first.id == deviceId && entry.second)
            return entry.second;
    }
    qWarning() << Q_FUNC_INFO << "The Active Display Source for " << deviceId << "is NULL";
    return nullptr;
}

void WebRTCCore::setCapability(const QString& deviceId, const Capability& capability)
{
    qDebug() << Q_FUNC_INFO << "device: " << deviceId;
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO << "Impossible to set capability. WebRTCCore is not initialized. Current status"
                   << int(m_status);
        return;
    }
    QMutexLocker locker(&m_mutex);
    std::shared_ptr<VideoTrackSource> source;
    for (const auto& entry : m_sources) {
        if (entry.first.id == deviceId)
            source = entry.second;
    }
    if (!source) {
        qWarning() << Q_FUNC_INFO << "Device" << deviceId << "not found";
        return;
    }
    qDebug() << Q_FUNC_INFO << "Restarting capturer.";
    const CaptureCapability mode = capability;
    // The restart runs on the worker thread with m_mutex still held, so the source cannot be
    // removed from the map or looked up by others until the new mode is set.
    m_workerThread->blockingCall([&] { source->restart(mode); });
}

// Drops the map's reference to one source. A track that still holds the source keeps it alive, and
// a later request for the same device then creates a second one, because the map no longer knows
// the first.
void WebRTCCore::removeVideoSource(const VideoDevice& device)
{
    if (m_status != Initialized) {
        qWarning() << Q_FUNC_INFO << "Impossible to remove a video source. WebRTCCore is not initialized. Current status"
                   << int(m_status);
        return;
    }
    qDebug() << Q_FUNC_INFO << "name: " << device.name();
    QMutexLocker locker(&m_mutex);
    // All three parts must match those used at creation; a device without its screen id would miss
    // a screen's entry.
    const auto found = m_sources.find(SourceKey {device.id(), device.screenId(), device.windowId()});
    if (found == m_sources.end()) {
        qWarning() << Q_FUNC_INFO << "No exist a VideoTrackSourceInterface for the id" << device.id();
        return;
    }
    qDebug() << Q_FUNC_INFO << "Removing VideoTrackSourceInterface with id" << device.id();
    qDebug() << Q_FUNC_INFO << "Sources map size: " << m_sources.size() << ". Removing source with key "
             << device.id() << " from map.";
    // The last reference, and with it the capturer, goes on the worker thread.
    m_workerThread->blockingCall([&] { m_sources.erase(found); });
    qDebug() << Q_FUNC_INFO << "Current sources map size: " << m_sources.size();
}

// Erases the entries whose device id is listed, whatever their screen or window, so {kDesktopId}
// clears the sources of all screens at once.
void WebRTCCore::cleanSources(const char* removingText, const QStringList& ids)
{
    QMutexLocker locker(&m_mutex);
    qDebug() << Q_FUNC_INFO << "Sources map size: " << m_sources.size();
    qDebug() << Q_FUNC_INFO << removingText;
    auto erase = [&] {
        for (auto it = m_sources.begin(); it != m_sources.end();) {
            // erase() returns the next entry, so the iterator moves on by itself only when nothing
            // was removed.
            if (ids.contains(it->first.id))
                it = m_sources.erase(it);
            else
                ++it;
        }
    };
    // Releases the sources on the worker thread while there is one, and on the caller's thread
    // otherwise.
    if (m_workerThread)
        m_workerThread->blockingCall(erase);
    else
        erase();
    qDebug() << Q_FUNC_INFO << "Current sources map size: " << m_sources.size();
}

// Deinitializing is accepted in both modes. Initialized passes only with onlyWhileDeinitializing
// false, and the other statuses are refused with a warning.
bool WebRTCCore::mayClean(const char* refusal, bool onlyWhileDeinitializing) const
{
    const bool allowed = m_status == Deinitializing || (m_status == Initialized && !onlyWhileDeinitializing);
    if (!allowed) {
        qWarning() << Q_FUNC_INFO << refusal
                   << (onlyWhileDeinitializing ? "WebRTCCore is not being deinitialized. Current status"
                                               : "WebRTCCore is not initialized. Current status")
                   << int(m_status);
    }
    return allowed;
}

void WebRTCCore::cleanDesktopCapturer()
{
    if (mayClean("Impossible to clean desktop capturer.", false))
        cleanSources("Removing Desktop video source", {kDesktopId});
}

void WebRTCCore::cleanWindowCapturer()
{
    if (mayClean("Impossible to clean window capturer.", false))
        cleanSources("Removing VideoSources", {kWindowId});
}

void WebRTCCore::cleanCameraCapturer()
{
    if (mayClean("Impossible to clean camera capturer.", false))
        cleanSources("Removing VideoSources", {kCameraId});
}

// Unlike the three methods above, this one is refused while the engine is in normal use; only the
// call from within deinit() gets through.
void WebRTCCore::cleanActiveDisplaySources()
{
    if (mayClean("Impossible to clean active display video sources.", true))
        cleanSources("Removing active display video sources", {kADScreenId, kADCameraId});
}

int WebRTCCore::sourceCount() const
{
    // Waits for m_mutex, so a call made while a source is being created returns only after that
    // has ended.
    QMutexLocker locker(&m_mutex);
    return int(m_sources.size());
}

} // namespace qvrtc
