/*
 * Describes codecs as SDP does, compares them and lists the H.264 variants on offer.
 * isFormatSupported() walks a list and asks IsSameCodec() about each entry, which for H.264 goes
 * through the two helpers that fill in defaults for absent parameters.
 */
#include "rtc/sdpvideoformat.h"

namespace qvrtc {

namespace {

// The profile part of profile-level-id (profile and constraint bytes, not the
// level): Baseline and Constrained Baseline differ only in the constraints.
QString h264Profile(const SdpVideoFormat& format)
{
    const auto it = format.parameters.find(QStringLiteral("profile-level-id"));
    // Absent means 42000a, Baseline at level 1.
    const QString id = it == format.parameters.end() ? QStringLiteral("42000a") : it->second;
    // Six hex digits: two for the profile, two for the constraints, two for the level. "42e01f"
    // gives "42e0", and an absent parameter gives "4200", which matches "42001f". Lower case,
    // because hex digits may arrive in either case.
    return id.left(4).toLower();
}

QString packetizationMode(const SdpVideoFormat& format)
{
    // An absent mode means 0, so a format without the parameter equals one that states "0".
    const auto it = format.parameters.find(QStringLiteral("packetization-mode"));
    return it == format.parameters.end() ? QStringLiteral("0") : it->second;
}

} // namespace

SdpVideoFormat::SdpVideoFormat(const QString& name, Parameters parameters, std::vector<QString> scalabilityModes)
    : name(name)
    , parameters(std::move(parameters))
    , scalabilityModes(std::move(scalabilityModes))
{
}

QString SdpVideoFormat::ToString() const
{
    QString text = QStringLiteral("Codec name: ") + name + QStringLiteral(", parameters: {");
    // The map is sorted by key, so equal parameters print the same text whatever order they were
    // inserted in.
    for (const auto& [key, value] : parameters)
        text += QStringLiteral(" ") + key + QStringLiteral("=") + value + QStringLiteral(";");
    text += QStringLiteral(" }");
    if (!scalabilityModes.empty()) {
        text += QStringLiteral(", scalability_modes: [");
        for (size_t i = 0; i < scalabilityModes.size(); ++i)
            text += (i ? QStringLiteral(",") : QString()) + scalabilityModes[i];
        text += QStringLiteral("]");
    }
    return text;
}

bool SdpVideoFormat::IsSameCodec(const SdpVideoFormat& other) const
{
    if (name.compare(other.name, Qt::CaseInsensitive) != 0)
        return false;
    if (name.compare(QStringLiteral("H264"), Qt::CaseInsensitive) == 0)
        return h264Profile(*this) == h264Profile(other) && packetizationMode(*this) == packetizationMode(other);
    return true;
}

std::vector<SdpVideoFormat> supportedH264Formats()
{
    // No 4:4:4 profile: the decoders take only 4:2:0 pictures.
    std::vector<SdpVideoFormat> formats;
    // Mode 1 comes before mode 0 within each profile, which gives six entries from 42001f/1 to
    // 4d001f/0. The order is the preference, so keep it.
    for (const char* profile : {"42001f", "42e01f", "4d001f"}) {
        for (const char* mode : {"1", "0"}) {
            formats.emplace_back(QStringLiteral("H264"),
                                 SdpVideoFormat::Parameters{{"level-asymmetry-allowed", "1"},
                                                            {"packetization-mode", mode},
                                                            {"profile-level-id", profile}});
        }
    }
    return formats;
}

bool isFormatSupported(const std::vector<SdpVideoFormat>& formats, const SdpVideoFormat& format)
{
    // Level and level-asymmetry-allowed play no part in the match: 42e034 is accepted on the
    // strength of 42e01f if the modes agree.
    for (const SdpVideoFormat& supported : formats) {
        if (supported.IsSameCodec(format))
            return true;
    }
    return false;
}

} // namespace qvrtc
