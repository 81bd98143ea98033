/*
 * Lists and selects PulseAudio devices, records from one of them through a GStreamer pipeline of
 * its own, and steers playback branches that live in other pipelines. Recording goes through
 * SetRecordingDevice, InitRecording, StartRecording and StopRecording, and the blocks leave
 * through onSample to the callback given to setPcmSink. Playout has no pipeline here: the setters
 * change the state under m_mutex, and applyToPlaybacks then pushes it to the registered branches.
 * The mutex is not recursive, so a method that holds it may call just those helpers that do not
 * lock.
 */
#include "rtc/loopbackaudiodevice.h"

#include "rtc/pulseclient.h"

#include <QDebug>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>

namespace qvrtc {

namespace {

// One per remote audio track; more than this many live at once is a fault.
constexpr size_t kMaxPlaybacks = 64;
// 10 ms of recorded audio per block, as the engine sends it.
constexpr int kRecordingBlockUs = 10000;

using Direction = PulseClient::Direction;

// Resolves an index to the readable description (name) and the server's own device name (guid).
// The list is fetched anew on each call, so an index holds just as long as the server's list does
// not change. Both outputs stay untouched when the answer is -1. With 3 devices, 2 is the last
// position that works.
int32_t deviceName(Direction direction, uint16_t index, QString* name, QString* guid)
{
    if (!name || !guid)
        return -1;
    // The default device is found by its server name, because the list is what supplies the
    // description. A default that the list does not contain is an error.
    if (index == LoopbackAudioDevice::kDefaultDevice) {
        const QString server = PulseClient::defaultDevice(direction);
        const auto devices = PulseClient::devices(direction);
        if (server.isEmpty() || !devices)
            return -1;
        for (const PulseClient::Device& device : *devices) {
            if (device.name == server) {
                *name = device.description;
                *guid = device.name;
                return 0;
            }
        }
        return -1;
    }
    const auto devices = PulseClient::devices(direction);
    if (!devices || index >= devices->size())
        return -1;
    *name = devices->at(index).description;
    *guid = devices->at(index).name;
    return 0;
}

// A failed query counts as no devices. RecordingDevices() then still answers 1, for the loopback
// entry.
int deviceCount(Direction direction)
{
    const auto devices = PulseClient::devices(direction);
    return devices ? devices->size() : 0;
}

} // namespace

// A weak reference: the branch belongs to its peer's pipeline.
struct LoopbackAudioDevice::Playback
{
    // A GWeakRef must stay at one address from init to clear. That is why m_playbacks holds
    // unique_ptrs: growing or compacting the vector moves the pointers, not this struct.
    explicit Playback(GstElement* branch) { g_weak_ref_init(&ref, branch); }
    ~Playback() { g_weak_ref_clear(&ref); }
    // Gives a strong reference that the caller must release, or null once the branch is gone.
    GstElement* get() { return static_cast<GstElement*>(g_weak_ref_get(&ref)); }
    GWeakRef ref;
};

LoopbackAudioDevice::LoopbackAudioDevice() = default;

// StopRecording waits until streaming has ended, so onSample cannot run on a destroyed object.
// Registered playback branches keep the state they last got.
LoopbackAudioDevice::~LoopbackAudioDevice()
{
    StopRecording();
}

// Takes no lock, since SetRecordingDevice calls it while holding m_mutex. The loopback entry
// follows the server's sources: 3 sources give a count of 4 and put the loopback at index 3.
int16_t LoopbackAudioDevice::RecordingDevices() const
{
    return int16_t(deviceCount(Direction::Source) + 1);
}

int32_t LoopbackAudioDevice::RecordingDeviceName(uint16_t index, QString* name, QString* guid) const
{
    if (!name || !guid)
        return -1;
    // Tested before the range check, which would refuse 65535 as past the end.
    if (index == kDefaultDevice)
        return deviceName(Direction::Source, index, name, guid);
    const int loopbackIndex = RecordingDevices() - 1;
    if (index > loopbackIndex)
        return -1;
    if (index == loopbackIndex) {
        *name = QString::fromLatin1(kLoopbackName);
        *guid = QString::fromLatin1(kLoopbackGuid);
        return 0;
    }
    return deviceName(Direction::Source, index, name, guid);
}

// Stores the server name that the next InitRecording hands to pulsesrc; while a recorder is
// initialised the call fails. With 3 sources, 0 to 2 pick a source, 3 picks the loopback, and
// anything higher is refused, 65535 included.
int32_t LoopbackAudioDevice::SetRecordingDevice(uint16_t index)
{
    QMutexLocker locker(&m_mutex);
    m_loopbackSelected = false;
    const int loopbackIndex = RecordingDevices() - 1;
    if (index > loopbackIndex) {
        qWarning() << Q_FUNC_INFO << "Wrong index" << index;
        return -1;
    }
    if (index < loopbackIndex) {
        if (m_recordingInitialized)
            return -1;
        QString name;
        QString guid;
        if (deviceName(Direction::Source, index, &name, &guid) != 0)
            return -1;
        m_recordingDevice = guid;
        return 0;
    }
    qDebug() << Q_FUNC_INFO << "SetRecordingDeviceLoopback";
    if (m_recordingInitialized)
        return -1;
    // The default sink of this moment; a later change takes effect at the next selection.
    const QString sink = PulseClient::defaultDevice(Direction::Sink);
    // Without a default sink there is no monitor to record. The stored name is cleared, so a later
    // InitRecording leaves pulsesrc on the default source.
    if (sink.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Cannot get default audio endpoint";
        m_recordingDevice.clear();
        return -1;
    }
    // PulseAudio offers what a sink plays as a source named after the sink: "speakers" is recorded
    // from "speakers.monitor".
    m_recordingDevice = sink + QStringLiteral(".monitor");
    qDebug() << Q_FUNC_INFO << "Loopback of" << sink;
    m_loopbackSelected = true;
    return 0;
}

// Builds the capture pipeline but leaves it stopped until StartRecording. A repeated call keeps
// the existing pipeline and returns 0, or -1 when recording already runs.
int32_t LoopbackAudioDevice::InitRecording()
{
    QMutexLocker locker(&m_mutex);
    if (m_recording) {
        qWarning() << Q_FUNC_INFO << "Cannot init device that is already recording";
        return -1;
    }
    if (m_recordingInitialized) {
        qDebug() << Q_FUNC_INFO << "Recording is already initialized. Skipped";
        return 0;
    }
    GstElement* pipeline = gst_pipeline_new("audio-recording");
    GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !source || !convert || !resample || !sink) {
        qWarning() << Q_FUNC_INFO << "Cannot make the recording elements";
        // No bin owns the elements yet, so each one that was made is released by itself. After
        // gst_bin_add_many the pipeline owns them and a single unref is enough.
        for (GstElement* element : {pipeline, source, convert, resample, sink})
            if (element)
                gst_object_unref(element);
        return -1;
    }
    if (!m_recordingDevice.isEmpty())
        g_object_set(source, "device", m_recordingDevice.toUtf8().constData(), nullptr);
    // Both properties are 64-bit and g_object_set is variadic, so the casts are required. The
    // values are microseconds: blocks of 10000 and a buffer of 40000.
    g_object_set(source, "latency-time", gint64(kRecordingBlockUs), "buffer-time", gint64(4 * kRecordingBlockUs),
                 nullptr);
    // In this format a 10 ms block is 480 frames of 4 bytes, 1920 bytes in all. The 50 blocks
    // appsink may queue are then about half a second.
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved");
    // Late consumers lose old blocks, never grow the queue.
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 50u, "drop", TRUE, "emit-signals", TRUE, nullptr);
    gst_caps_unref(caps);
    g_signal_connect(sink, "new-sample", G_CALLBACK(&LoopbackAudioDevice::onSample), this);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, sink, nullptr);
    if (!gst_element_link_many(source, convert, resample, sink, nullptr)) {
        qWarning() << Q_FUNC_INFO << "Cannot link the recording elements";
        gst_object_unref(pipeline);
        return -1;
    }
    m_recorder = pipeline;
    m_recordingInitialized = true;
    m_microphoneInitialized = true;
    qDebug() << Q_FUNC_INFO << "capture side is now initialized" << (m_loopbackSelected ? "(loopback)" : "")
             << m_recordingDevice;
    return 0;
}

// Needs InitRecording first. After a failed start the pipeline stays initialised, so the call can
// be repeated, or StopRecording can release it.
int32_t LoopbackAudioDevice::StartRecording()
{
    QMutexLocker locker(&m_mutex);
    if (!m_recordingInitialized)
        return -1;
    if (m_recording)
        return 0;
    // Results other than FAILURE count as started; a live source normally answers NO_PREROLL here.
    if (gst_element_set_state(m_recorder, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qWarning() << Q_FUNC_INFO << "Cannot start recording from" << m_recordingDevice;
        return -1;
    }
    m_recording = true;
    return 0;
}

// Takes the pipeline out of the members under the lock, so a second caller finds nothing to stop
// and gets 0. Recording again needs InitRecording, which then uses the device selected by that
// time.
int32_t LoopbackAudioDevice::StopRecording()
{
    GstElement* recorder = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_recordingInitialized) {
            qDebug() << Q_FUNC_INFO << "Recording isn't initialized. Skipped.";
            return 0;
        }
        recorder = m_recorder;
        m_recorder = nullptr;
        m_recordingInitialized = false;
        m_recording = false;
    }
    // Outside the lock: the last block may be waiting for it in onSample.
    gst_element_set_state(recorder, GST_STATE_NULL);
    gst_object_unref(recorder);
    return 0;
}

bool LoopbackAudioDevice::RecordingIsInitialized() const
{
    QMutexLocker locker(&m_mutex);
    return m_recordingInitialized;
}

// Runs on appsink's streaming thread. A null sample means the stream has ended or the pipeline is
// stopping.
int LoopbackAudioDevice::onSample(GstElement* appsink, void* data)
{
    auto* self = static_cast<LoopbackAudioDevice*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // This constructor copies the bytes, so the buffer can be unmapped at once and the
        // receiver may keep the block.
        const QByteArray pcm(reinterpret_cast<const char*>(map.data), int(map.size));
        gst_buffer_unmap(buffer, &map);
        PcmSink sink;
        {
            QMutexLocker locker(&self->m_mutex);
            // The callback is copied so that it runs without m_mutex and may call back into this
            // class. StopRecording is the exception, because it would wait for the very thread it
            // is called on.
            sink = self->m_pcmSink;
        }
        if (sink)
            sink(pcm);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// A block already on its way may still reach the previous callback after this returns. An empty
// callback discards the audio while recording goes on.
void LoopbackAudioDevice::setPcmSink(PcmSink sink)
{
    QMutexLocker locker(&m_mutex);
    m_pcmSink = std::move(sink);
}

int16_t LoopbackAudioDevice::PlayoutDevices() const
{
    return int16_t(deviceCount(Direction::Sink));
}

int32_t LoopbackAudioDevice::PlayoutDeviceName(uint16_t index, QString* name, QString* guid) const
{
    return deviceName(Direction::Sink, index, name, guid);
}

// The inner scope frees m_mutex before applyToPlaybacks, which locks it again. The default index
// 65535 is refused here, although PlayoutDeviceName accepts it.
int32_t LoopbackAudioDevice::SetPlayoutDevice(uint16_t index)
{
    {
        QMutexLocker locker(&m_mutex);
        QString name;
        QString guid;
        if (index == kDefaultDevice || deviceName(Direction::Sink, index, &name, &guid) != 0) {
            qWarning() << Q_FUNC_INFO << "Wrong index" << index;
            return -1;
        }
        m_playoutDevice = guid;
    }
    applyToPlaybacks();
    return 0;
}

int32_t LoopbackAudioDevice::InitPlayout()
{
    QMutexLocker locker(&m_mutex);
    m_playoutInitialized = true;
    m_speakerInitialized = true;
    return 0;
}

int32_t LoopbackAudioDevice::StartPlayout()
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_playoutInitialized)
            return -1;
        m_playing = true;
    }
    applyToPlaybacks();
    return 0;
}

// Withdraws the initialisation too, so InitPlayout must come before the next StartPlayout. The
// branches stay registered with their valves dropping.
int32_t LoopbackAudioDevice::StopPlayout()
{
    {
        QMutexLocker locker(&m_mutex);
        m_playing = false;
        m_playoutInitialized = false;
    }
    applyToPlaybacks();
    return 0;
}

bool LoopbackAudioDevice::PlayoutIsInitialized() const
{
    QMutexLocker locker(&m_mutex);
    return m_playoutInitialized;
}

bool LoopbackAudioDevice::Playing() const
{
    QMutexLocker locker(&m_mutex);
    return m_playing;
}

// The caller holds m_mutex. With no output selected the default is asked for on each call, so mute
// and volume follow a changed default.
QString LoopbackAudioDevice::sinkName() const
{
    return m_playoutDevice.isEmpty() ? PulseClient::defaultDevice(Direction::Sink) : m_playoutDevice;
}

// The caller holds m_mutex. While the loopback is selected this is the monitor source, so the
// microphone mute acts on that.
QString LoopbackAudioDevice::sourceName() const
{
    return m_recordingDevice.isEmpty() ? PulseClient::defaultDevice(Direction::Source) : m_recordingDevice;
}

int32_t LoopbackAudioDevice::SetSpeakerMute(bool mute)
{
    QMutexLocker locker(&m_mutex);
    if (!m_speakerInitialized)
        return -1;
    return PulseClient::setMute(Direction::Sink, sinkName(), mute) ? 0 : -1;
}

int32_t LoopbackAudioDevice::SpeakerMute(bool* muted) const
{
    QMutexLocker locker(&m_mutex);
    if (!muted || !m_speakerInitialized)
        return -1;
    const std::optional<bool> answer = PulseClient::mute(Direction::Sink, sinkName());
    if (!answer)
        return -1;
    *muted = *answer;
    return 0;
}

int32_t LoopbackAudioDevice::SetMicrophoneMute(bool mute)
{
    QMutexLocker locker(&m_mutex);
    if (!m_microphoneInitialized)
        return -1;
    return PulseClient::setMute(Direction::Source, sourceName(), mute) ? 0 : -1;
}

int32_t LoopbackAudioDevice::MicrophoneMute(bool* muted) const
{
    QMutexLocker locker(&m_mutex);
    if (!muted || !m_microphoneInitialized)
        return -1;
    const std::optional<bool> answer = PulseClient::mute(Direction::Source, sourceName());
    if (!answer)
        return -1;
    *muted = *answer;
    return 0;
}

int32_t LoopbackAudioDevice::SetSpeakerVolume(uint32_t volume)
{
    QMutexLocker locker(&m_mutex);
    if (!m_speakerInitialized || volume > kMaxSpeakerVolume)
        return -1;
    // Integer division rounds down: 128 * 65536 / 255 gives 32896.
    const uint64_t level = uint64_t(volume) * PA_VOLUME_NORM / kMaxSpeakerVolume;
    return PulseClient::setSinkVolume(sinkName(), unsigned(level)) ? 0 : -1;
}

int32_t LoopbackAudioDevice::SpeakerVolume(uint32_t* volume) const
{
    QMutexLocker locker(&m_mutex);
    if (!volume || !m_speakerInitialized)
        return -1;
    // Rounding to the nearest step undoes the truncation in SetSpeakerVolume: 32896 * 255 / 65536
    // is 127.998 and reads back as 128, where a plain cast would give 127.
    const std::optional<unsigned> level = PulseClient::sinkVolume(sinkName());
    if (!level)
        return -1;
    *volume = uint32_t(std::lround(double(*level) * kMaxSpeakerVolume / PA_VOLUME_NORM));
    return 0;
}

QString LoopbackAudioDevice::playbackDescription()
{
    // The valve stops playout without refusing buffers, which would stop the
    // peer's one receiving thread. Like the video, the sound plays as it
    // arrives: synced to the clock, a call that falls behind on a busy machine
    // has every block written behind the server's read position, and stays silent.
    return QStringLiteral(
        "audioconvert ! audioresample ! valve name=playout drop=true ! pulsesink name=speaker async=false sync=false");
}

QString LoopbackAudioDevice::playoutDeviceName() const
{
    QMutexLocker locker(&m_mutex);
    return m_playoutDevice;
}

// Entries whose branch is gone are removed first, so the limit counts live branches. A registered
// branch gets the present device and playout state at once; a refused one keeps the dropping valve
// it was built with.
void LoopbackAudioDevice::addPlayback(GstElement* branch)
{
    {
        QMutexLocker locker(&m_mutex);
        const auto dead
            = std::remove_if(m_playbacks.begin(), m_playbacks.end(), [](const std::unique_ptr<Playback>& playback) {
                  // get() returned a strong reference, and without the unref this test would
                  // itself keep the branch alive.
                  GstElement* element = playback->get();
                  if (element)
                      gst_object_unref(element);
                  return element == nullptr;
              });
        m_playbacks.erase(dead, m_playbacks.end());
        if (m_playbacks.size() >= kMaxPlaybacks) {
            static bool logged = false;
            if (!logged) {
                qWarning() << Q_FUNC_INFO << "Too many playback branches; this one stays silent";
                logged = true;
            }
            return;
        }
        m_playbacks.push_back(std::make_unique<Playback>(branch));
    }
    applyToPlaybacks();
}

// Copies the state and takes strong references under the lock, then works on the elements without
// it, so onSample is not held up. The caller must not hold m_mutex.
void LoopbackAudioDevice::applyToPlaybacks()
{
    std::vector<GstElement*> branches;
    QString device;
    bool playing = false;
    {
        QMutexLocker locker(&m_mutex);
        device = m_playoutDevice;
        playing = m_playing;
        for (const std::unique_ptr<Playback>& playback : m_playbacks)
            if (GstElement* element = playback->get())
                branches.push_back(element);
    }
    for (GstElement* branch : branches) {
        // The element names are those in playbackDescription and must change together with it. A
        // missing element is skipped.
        if (GstElement* sink = gst_bin_get_by_name(GST_BIN(branch), "speaker")) {
            // pulsesink moves a running stream to the new device.
            if (!device.isEmpty())
                g_object_set(sink, "device", device.toUtf8().constData(), nullptr);
            gst_object_unref(sink);
        }
        if (GstElement* valve = gst_bin_get_by_name(GST_BIN(branch), "playout")) {
            g_object_set(valve, "drop", playing ? FALSE : TRUE, nullptr);
            gst_object_unref(valve);
        }
        gst_object_unref(branch);
    }
}

} // namespace qvrtc
