#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qvrtc {

// Short blocking conversations with the sound server: one connection per call,
// so any thread may ask and nothing is left running between calls.
class PulseClient
{
public:
    enum class Direction { Source, Sink };

    struct Device
    {
        QString name;        // the server's name of the device
        QString description; // the text shown to people
    };

    // The devices in the server's order; sources exclude the sinks' monitors.
    // Nothing when the server cannot be reached.
    static std::optional<QList<Device>> devices(Direction direction);
    // Name of the server's default device; empty when unknown.
    static QString defaultDevice(Direction direction);

    static std::optional<bool> mute(Direction direction, const QString& name);
    static bool setMute(Direction direction, const QString& name, bool mute);
    // Sink volume as the average over the channels, in the server's units.
    static std::optional<unsigned> sinkVolume(const QString& name);
    static bool setSinkVolume(const QString& name, unsigned volume);
};

} // namespace qvrtc
