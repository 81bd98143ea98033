/*
 * Hands out a video source before its camera exists. startCamera returns a relay at once and
 * queues the factory on the camera thread; the camera made there is put behind the relay, whose
 * sinks then get its frames. The relay and the queued job meet in a locked block they share, so
 * either may end first. Failures are kept as one flag for startCamera and by description for
 * startFirst, and a device change clears both. startCamera gives null before start and after stop.
 */
#include "rtc/camerastarter.h"

#include "rtc/capturertracksource.h"
#include "rtc/enginethread.h"
#include "platform/devicewatcher.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cstring>

namespace qvrtc {

namespace {

constexpr int kBlackWidth = 640;
constexpr int kBlackHeight = 480;

VideoFrame blackPicture()
{
    auto buffer = std::make_shared<I420Buffer>(kBlackWidth, kBlackHeight, kBlackWidth, kBlackWidth / 2);
    const size_t lumaSize = size_t(kBlackWidth) * kBlackHeight;
    std::memset(buffer->MutableDataY(), 0x10, lumaSize);
    // One fill covers both chroma planes and rests on V following U in the same buffer: 2 x 320 x
    // 240 = 153600 bytes after the 640 x 480 = 307200 of luma.
    std::memset(buffer->MutableDataU(), 0x80, buffer->totalSize() - lumaSize);
    VideoFrame frame;
    frame.buffer = buffer;
    return frame;
}

} // namespace

// What tracks are made from while the camera starts: it passes on the camera's
// frames once there is a camera. Dropping it leaves the camera to be stopped
// on the camera thread.
class CameraStarter::Pending : public VideoTrackSource, private VideoSinkInterface
{
public:
    // What the start on the camera thread shares with the source.
    struct Shared
    {
        std::mutex lock;
        VideoSinkInterface* relay; // null once the source is gone
        std::shared_ptr<VideoTrackSource> camera;
    };

    explicit Pending(CameraStarter* starter)
        : m_starter(starter)
        , m_shared(std::make_shared<Shared>())
    {
        m_shared->relay = this;
    }

    ~Pending() override
    {
        std::shared_ptr<VideoTrackSource> camera;
        {
            // Clearing the relay and taking the camera under one lock leaves two cases: a camera
            // attached earlier is taken off below, and one made later finds no relay.
            std::lock_guard<std::mutex> lock(m_shared->lock);
            m_shared->relay = nullptr;
            camera = std::move(m_shared->camera);
        }
        if (!camera)
            return;
        camera->removeSink(this);
        m_starter->post([camera = std::move(camera)]() mutable { camera.reset(); });
    }

    void restart(const CaptureCapability& capability) override
    {
        // The job holds the shared block and not this, so the source may go first. It is queued
        // behind the job that makes the camera, so an early restart still reaches it.
        m_starter->post([shared = m_shared, capability] {
            std::shared_ptr<VideoTrackSource> camera;
            {
                std::lock_guard<std::mutex> lock(shared->lock);
                // The copy keeps the camera alive while it restarts without the lock, which would
                // otherwise hold up addSink and the destructor.
                camera = shared->camera;
            }
            if (camera)
                camera->restart(capability);
        });
    }

    // Until the camera runs, a new sink gets one black picture, so that a
    // call's description need not wait for the camera.
    void addSink(VideoSinkInterface* sink) override
    {
        // Held to the end, so that no black picture follows a real frame. The sink's OnFrame runs
        // under this lock and must not call addSink on this source.
        std::lock_guard<std::mutex> lock(m_shared->lock);
        VideoTrackSource::addSink(sink);
        if (!m_shared->camera && sink)
            sink->OnFrame(blackPicture());
    }

    std::shared_ptr<Shared> shared() const { return m_shared; }

    // On the camera thread. A camera that comes too late goes with the caller's copy.
    static void attach(Shared& shared, const std::shared_ptr<VideoTrackSource>& camera)
    {
        std::lock_guard<std::mutex> lock(shared.lock);
        // The lock keeps a relay that is not null alive, because its destructor needs the same
        // lock first.
        if (!camera || !shared.relay)
            return;
        camera->addSink(shared.relay);
        shared.camera = camera;
    }

private:
    void OnFrame(const VideoFrame& frame) override { deliverFrame(frame); }

    CameraStarter* const m_starter;
    const std::shared_ptr<Shared> m_shared;
};

CameraStarter::CameraStarter() = default;

CameraStarter::~CameraStarter()
{
    stop();
}

bool CameraStarter::start()
{
    if (m_thread)
        return true;
    auto thread = std::make_unique<EngineThread>(QStringLiteral("QVRTCCameraThread"));
    if (!thread->startLoop())
        return false;
    // Watching before the first start: no change may go unseen.
    thread->blockingCall([this] { watchDevices(); });
    // m_thread is set last: after a failed startLoop it is still null, and start can be called
    // again.
    std::lock_guard<std::mutex> lock(m_lock);
    m_thread = std::move(thread);
    return true;
}

void CameraStarter::stop()
{
    if (!m_thread)
        return;
    // What is queued runs first.
    m_thread->blockingCall([this] {
        // The notifier belongs to this thread and watches the watcher's descriptor, so it goes
        // here and before the watcher.
        delete m_notifier;
        m_notifier = nullptr;
        m_watcher.reset();
    });
    // Destroyed at the end of the function, after the lock is released: a job still running may
    // need m_lock to record a failure, and joining under it would deadlock.
    std::unique_ptr<EngineThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        thread = std::move(m_thread);
    }
}

void CameraStarter::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_thread) {
            m_thread->post(std::move(job));
            return;
        }
    }
    job();
}

void CameraStarter::watchDevices()
{
    m_watcher = std::make_unique<platform::DeviceWatcher>(
        std::vector<platform::DeviceWatcher::Kind> {platform::DeviceWatcher::Kind::VideoSource});
    if (!m_watcher->start()) {
        qWarning() << Q_FUNC_INFO << "No device monitor: a camera that failed is not tried again";
        m_watcher.reset();
        return;
    }
    m_notifier = new QSocketNotifier(m_watcher->fd(), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { onDevicesChanged(); });
}

void CameraStarter::onDevicesChanged()
{
    if (m_watcher->takeChanges().empty())
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_failed = false;
    m_failedSources.clear();
    qDebug() << Q_FUNC_INFO << "The video devices changed: cameras that failed are tried again";
}

std::shared_ptr<VideoTrackSource> CameraStarter::startCamera(const VideoSourceFactory& factory,
                                                             const VideoDevice& device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_failed) {
        qWarning() << Q_FUNC_INFO << "The camera failed; it is tried again once the video devices change";
        return nullptr;
    }
    if (!m_thread || !factory)
        return nullptr;
    auto pending = std::make_shared<Pending>(this);
    // Posted directly, since post would lock m_lock a second time. The factory runs later without
    // that lock, so it may call startFirst, which takes it.
    m_thread->post([this, factory, device, shared = pending->shared()] {
        const std::shared_ptr<VideoTrackSource> camera = factory(device);
        if (!camera) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_failed = true;
            qWarning() << Q_FUNC_INFO << "The camera did not start";
        }
        Pending::attach(*shared, camera);
    });
    return pending;
}

QStringList CameraStarter::systemCameraSources() const
{
    QStringList sources;
    if (!m_watcher)
        return sources;
    for (const std::string& path : m_watcher->paths(platform::DeviceWatcher::Kind::VideoSource, "video/x-raw")) {
        const QString text = QString::fromStdString(path);
        // The path goes in unquoted, so one with a space would be cut short there. The path
        // /dev/video0 gives v4l2src device=/dev/video0.
        if (!text.contains(QLatin1Char(' ')))
            sources << QStringLiteral("v4l2src device=%1").arg(text);
    }
    return sources;
}

bool CameraStarter::hasSystemCamera()
{
    const QStringList sources = systemCameraSources();
    std::lock_guard<std::mutex> lock(m_lock);
    for (const QString& source : sources) {
        if (!m_failedSources.contains(source))
            return true;
    }
    return false;
}

std::shared_ptr<VideoTrackSource> CameraStarter::startSystemCamera()
{
    return startFirst(systemCameraSources());
}

std::shared_ptr<VideoTrackSource> CameraStarter::startFirst(const QStringList& sources)
{
    for (const QString& description : sources) {
        {
            // Held for the lookup only: Create may block, and startCamera and hasSystemCamera need
            // the lock meanwhile.
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_failedSources.contains(description))
                continue;
        }
        if (auto camera = CapturerTrackSource::Create(description))
            return camera;
        std::lock_guard<std::mutex> lock(m_lock);
        m_failedSources.insert(description);
    }
    return nullptr;
}

} // namespace qvrtc
