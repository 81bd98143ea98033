#pragma once

#include <QString>

#include <map>
#include <vector>

namespace qvrtc {

// A video codec as SDP names it: the encoding name and its format parameters.
struct SdpVideoFormat {
    using Parameters = std::map<QString, QString>;

    SdpVideoFormat() = default;
    explicit SdpVideoFormat(const QString& name, Parameters parameters = {}, std::vector<QString> scalabilityModes = {});

    // "Codec name: H264, parameters: { packetization-mode=1, ... }"
    QString ToString() const;
    // The same codec: names equal without regard to case; for H.264 also the
    // same profile and packetization mode.
    bool IsSameCodec(const SdpVideoFormat& other) const;
    bool operator==(const SdpVideoFormat& other) const
    {
        return name == other.name && parameters == other.parameters && scalabilityModes == other.scalabilityModes;
    }

    QString name;
    Parameters parameters;
    std::vector<QString> scalabilityModes;
};

// The H.264 formats the codecs take, in order of preference.
std::vector<SdpVideoFormat> supportedH264Formats();
bool isFormatSupported(const std::vector<SdpVideoFormat>& formats, const SdpVideoFormat& format);

} // namespace qvrtc
