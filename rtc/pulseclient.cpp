/*
 * Asks the PulseAudio server about devices, mute and volume, and changes the last two, by driving
 * its asynchronous API to completion inside each call. A public method opens a Connection, starts
 * an operation with a callback and a result on the stack, and lets wait() run the loop until the
 * callback has filled the result. devices(), mute() and sinkVolume() share query(), which lists
 * all devices when the name is empty and looks up one otherwise. The callbacks run in the calling
 * thread, inside the loop, so the results need no locking.
 */
#include "rtc/pulseclient.h"

#include <QDebug>

#include <pulse/pulseaudio.h>

#include <cstdint>

namespace qvrtc {

namespace {

// The client name the server shows for the engine's own requests.
constexpr const char* kClientName = "lumaro-audio";

// One main loop with one context on it. The constructor blocks until the context is ready or has
// failed, so ready() must be checked before context() is used.
class Connection
{
public:
    Connection()
        : m_loop(pa_mainloop_new())
    {
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), kClientName);
        // NOAUTOSPAWN keeps a mere question from starting a sound server when none is running.
        if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        // The state advances only while the loop is iterated. The argument 1 makes each pass block
        // until there is something to handle, so this does not spin.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) {
                m_ready = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(m_loop, 1, nullptr) < 0) {
                qWarning() << Q_FUNC_INFO << "Cannot reach the sound server:" << pa_strerror(pa_context_errno(m_context));
                return;
            }
        }
    }
    ~Connection()
    {
        // The context works through the loop's API, so it has to go before the loop is freed.
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_mainloop_free(m_loop);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ready() const { return m_ready; }
    pa_context* context() const { return m_context; }

    // Runs the loop until the operation is done; false when it failed to start.
    bool wait(pa_operation* operation)
    {
        if (!operation)
            return false;
        // A cancelled operation ends this loop too, so true means started and waited for, not
        // succeeded. Success is read from the result the callback filled.
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0)
                break;
        }
        pa_operation_unref(operation);
        return true;
    }

private:
    pa_mainloop* m_loop;
    pa_context* m_context = nullptr;
    bool m_ready = false;
};

struct SuccessResult
{
    // Starts as false, so an operation that ends without its callback counts as failed.
    bool success = false;
};

void onSuccess(pa_context*, int success, void* data)
{
    static_cast<SuccessResult*>(data)->success = success != 0;
}

// Serves sinks and sources alike. In a list query mute and volume end up with the values of the
// last device; a source query leaves volume and channels untouched.
struct SinkQuery
{
    QList<PulseClient::Device> devices;
    std::optional<bool> mute;
    std::optional<unsigned> volume;
    uint8_t channels = 0;
};

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    // The callback comes once per device and once more with eol set, above zero at the end of the
    // list and below zero on an error; that last call carries no device.
    if (eol || !info)
        return;
    auto* query = static_cast<SinkQuery*>(data);
    query->devices.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
    query->mute = info->mute != 0;
    query->volume = pa_cvolume_avg(&info->volume);
    query->channels = info->volume.channels;
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    if (eol || !info)
        return;
    auto* query = static_cast<SinkQuery*>(data);
    // Taken before the monitor check, so mute() can answer for a monitor asked for by name
    // although devices() does not list it.
    query->mute = info->mute != 0;
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    query->devices.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
}

void onServer(pa_context*, const pa_server_info* info, void* data)
{
    // The source comes first and the sink second, the order defaultDevice() relies on.
    auto* names = static_cast<std::pair<QString, QString>*>(data);
    if (info) {
        names->first = QString::fromUtf8(info->default_source_name);
        names->second = QString::fromUtf8(info->default_sink_name);
    }
}

std::optional<SinkQuery> query(PulseClient::Direction direction, const QString& name)
{
    Connection connection;
    if (!connection.ready())
        return std::nullopt;
    SinkQuery result;
    const QByteArray utf8 = name.toUtf8();
    pa_operation* operation = nullptr;
    if (direction == PulseClient::Direction::Sink)
        operation = name.isEmpty() ? pa_context_get_sink_info_list(connection.context(), onSink, &result)
                                   : pa_context_get_sink_info_by_name(connection.context(), utf8.constData(), onSink, &result);
    else
        operation = name.isEmpty()
            ? pa_context_get_source_info_list(connection.context(), onSource, &result)
            : pa_context_get_source_info_by_name(connection.context(), utf8.constData(), onSource, &result);
    if (!connection.wait(operation))
        return std::nullopt;
    return result;
}

} // namespace

std::optional<QList<PulseClient::Device>> PulseClient::devices(Direction direction)
{
    const std::optional<SinkQuery> result = query(direction, {});
    if (!result)
        return std::nullopt;
    return result->devices;
}

QString PulseClient::defaultDevice(Direction direction)
{
    Connection connection;
    if (!connection.ready())
        return {};
    std::pair<QString, QString> names;
    connection.wait(pa_context_get_server_info(connection.context(), onServer, &names));
    return direction == Direction::Source ? names.first : names.second;
}

std::optional<bool> PulseClient::mute(Direction direction, const QString& name)
{
    const std::optional<SinkQuery> result = query(direction, name);
    // Empty both when the server could not be asked and when it reported no device of that name.
    return result ? result->mute : std::nullopt;
}

bool PulseClient::setMute(Direction direction, const QString& name, bool mute)
{
    Connection connection;
    if (!connection.ready())
        return false;
    SuccessResult result;
    const QByteArray utf8 = name.toUtf8();
    connection.wait(direction == Direction::Sink
                        ? pa_context_set_sink_mute_by_name(connection.context(), utf8.constData(), mute, onSuccess, &result)
                        : pa_context_set_source_mute_by_name(connection.context(), utf8.constData(), mute, onSuccess,
                                                             &result));
    return result.success;
}

std::optional<unsigned> PulseClient::sinkVolume(const QString& name)
{
    const std::optional<SinkQuery> result = query(Direction::Sink, name);
    return result ? result->volume : std::nullopt;
}

bool PulseClient::setSinkVolume(const QString& name, unsigned volume)
{
    Connection connection;
    if (!connection.ready())
        return false;
    SinkQuery info;
    const QByteArray utf8 = name.toUtf8();
    // The sink is read first for its channel count, which the new levels need: a stereo sink gives
    // 2, so volume is written to two channels. An unknown name leaves the device list empty and
    // nothing is set.
    connection.wait(pa_context_get_sink_info_by_name(connection.context(), utf8.constData(), onSink, &info));
    if (info.devices.isEmpty())
        return false;
    SuccessResult result;
    pa_cvolume sinkLevels;
    // Every channel at the same level.
    pa_cvolume_set(&sinkLevels, info.channels, pa_volume_t(volume));
    connection.wait(pa_context_set_sink_volume_by_name(connection.context(), utf8.constData(), &sinkLevels, onSuccess,
                                                       &result));
    return result.success;
}

} // namespace qvrtc
