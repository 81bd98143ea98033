/*
 * Turns a sender's mirroring OFFER into receiver settings and formats the ANSWER that replies to
 * it. ReadMirroringOffer takes the first usable stream of each kind, audio and video, and passes
 * it through ReadCommon, which checks the shared numbers before writing anything. Index -1 in the
 * MirroringOffer marks a kind without a chosen stream. OfferHasPlayableStream and AnswerText rely
 * on that mark and on the filled settings, so both need the offer to be read first.
 */
#include "libs/googlecast/RembrelMirroringOffer.h"

#include <charconv>
#include <cstdio>

#include "libs/googlecast/RembrelBytes.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr double kFallbackFrameRate = 30.0;
constexpr double kAudioFrameRate = 100.0;
// The answers are fixed text plus a few integers, with no string taken from the sender, so even
// the longest stays well below this size and needs no JSON escaping.
constexpr size_t kAnswerBytes = 1024;

std::string StringMember(const Json& object, const char* name)
{
    const auto member = object.find(name);
    // An absent member and one of another type both read as an empty string, so callers need no
    // separate type check.
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// A number member that must lie in [low, high]; absent reads as 0. False when
// it is present but not a number or out of range.
bool RangedMember(const Json& object, const char* name, double low, double high, double* value)
{
    *value = 0.0;
    const auto member = object.find(name);
    if (member == object.end())
        return true;
    if (!member->is_number())
        return false;
    const double d = member->get<double>();
    // Written as a negated range test so that a NaN, which fails both comparisons, is rejected
    // too.
    if (!(d >= low && d <= high))
        return false;
    *value = d;
    return true;
}

// "%d/%d" at the start of `text`.
bool ScanRatio(const std::string& text, int32_t* numerator, int32_t* denominator)
{
    const char* p = text.data();
    const char* end = p + text.size();
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand
    // before each number.
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    auto first = std::from_chars(p, end, *numerator);
    // The slash must follow the numerator directly: "30/1" is read, "30 /1" is refused.
    if (first.ec != std::errc() || first.ptr >= end || *first.ptr != '/')
        return false;
    p = first.ptr + 1;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    // Text after the denominator is ignored. On failure the outputs may already be partly written,
    // so callers use them only after a true result.
    return std::from_chars(p, end, *denominator).ec == std::errc();
}

std::vector<uint8_t> HexMember(const Json& stream, const char* name)
{
    std::vector<uint8_t> bytes;
    (void)HexToBytes(StringMember(stream, name), &bytes);
    return bytes;
}

// The fields both kinds share; false (nothing written) for a stream whose
// numbers are out of range or whose time base is unusable.
bool ReadCommon(const Json& stream, int32_t codec, FrameReceiverSettings* settings)
{
    double ssrc = 0.0, payloadType = 0.0, delay = 0.0;
    int32_t numerator = 0, timebase = 0;
    // The ranges also keep the casts below defined, since converting a double that the integer
    // type cannot hold is undefined behaviour. An absent number passes as 0. A "timeBase" of
    // "1/90000" gives a time base of 90000; the numerator is parsed but not kept.
    if (!RangedMember(stream, "ssrc", 0.0, 4294967295.0, &ssrc)
        || !RangedMember(stream, "rtpPayloadType", 0.0, 127.0, &payloadType)
        || !RangedMember(stream, "targetDelay", 0.0, 65535.0, &delay)
        || !ScanRatio(StringMember(stream, "timeBase"), &numerator, &timebase) || timebase <= 0)
        return false;
    settings->codec = codec;
    settings->rtpPayloadType = static_cast<int32_t>(payloadType);
    settings->senderSsrc = static_cast<uint32_t>(ssrc);
    // Wraps for the largest SSRC, as RTP's 32-bit arithmetic does.
    settings->receiverSsrc = settings->senderSsrc + 1;
    settings->maxDelayMs = static_cast<int32_t>(delay);
    settings->rtpTimebase = timebase;
    settings->aesKey = HexMember(stream, "aesKey");
    settings->aesIvMask = HexMember(stream, "aesIvMask");
    return true;
}

} // namespace

int32_t AudioCodecFromName(const std::string& name)
{
    // Names match by substring, case-sensitively and in this order. A name that matches nothing,
    // an empty one included, reads as AAC.
    if (name.find("aac") != std::string::npos)
        return kCodecAac;
    if (name.find("opus") != std::string::npos)
        return kCodecOpus;
    if (name.find("pcm") != std::string::npos)
        return kCodecPcm;
    if (name.find("remote") != std::string::npos)
        return kCodecAudioRemoting;
    return kCodecAac;
}

int32_t VideoCodecFromName(const std::string& name)
{
    // The digits alone are enough, so "h264" matches here. A name that matches nothing, an empty
    // one included, reads as H.264.
    if (name.find("264") != std::string::npos)
        return kCodecH264;
    if (name.find("vp8") != std::string::npos)
        return kCodecVp8;
    if (name.find("remote") != std::string::npos)
        return kCodecVideoRemoting;
    return kCodecH264;
}

void ReadMirroringOffer(const Json& payload, MirroringOffer* offer, FrameReceiverSettings* audio,
                        FrameReceiverSettings* video, int32_t* width, int32_t* height)
{
    *offer = MirroringOffer();
    // Read ahead of the checks below, so the sequence number is available for a reply even when
    // the rest of the offer is unusable.
    offer->seqNum = IntegerMember(payload, "seqNum");
    const auto body = payload.find("offer");
    if (body == payload.end() || !body->is_object())
        return;
    double port = 0.0;
    if (!RangedMember(*body, "udpPort", 0.0, 65535.0, &port))
        return; // every stream would be sent to a port that cannot exist
    offer->senderUdpPort = static_cast<int32_t>(port);
    const auto streams = body->find("supportedStreams");
    if (streams == body->end() || !streams->is_array())
        return;
    for (const Json& stream : *streams) {
        if (!stream.is_object())
            continue;
        const std::string type = StringMember(stream, "type");
        // An index still at -1 means no audio stream has been taken yet; later audio streams are
        // passed over once one has.
        if (type == "audio_source" && offer->audioIndex == -1) {
            // Work on a copy: fields the offer does not carry, such as the socket and sender
            // address, keep their values, and a refused stream leaves the caller's settings
            // untouched. The loop then goes on to the next stream of this kind.
            FrameReceiverSettings chosen = *audio;
            if (!ReadCommon(stream, AudioCodecFromName(StringMember(stream, "codecName")), &chosen))
                continue;
            chosen.sampleRate = IntegerMember(stream, "sampleRate");
            chosen.channels = IntegerMember(stream, "channels");
            chosen.targetFrameRate = kAudioFrameRate;
            *audio = std::move(chosen);
            offer->audioIndex = IntegerMember(stream, "index");
        } else if (type == "video_source" && offer->videoIndex == -1) {
            FrameReceiverSettings chosen = *video;
            if (!ReadCommon(stream, VideoCodecFromName(StringMember(stream, "codecName")), &chosen))
                continue;
            int32_t numerator = 0, denominator = 0;
            // The division is done in integers, so "30000/1001" gives 29.0 and "60/1" gives 60.0.
            // Widening to 64 bits first avoids the overflow of the smallest 32-bit value divided
            // by -1. An unreadable rate or a zero denominator falls back to 30.
            chosen.targetFrameRate = ScanRatio(StringMember(stream, "maxFrameRate"), &numerator, &denominator)
                                             && denominator != 0
                                         ? static_cast<double>(static_cast<int64_t>(numerator) / denominator)
                                         : kFallbackFrameRate;
            const auto resolutions = stream.find("resolutions");
            if (resolutions != stream.end() && resolutions->is_array()) {
                // Each entry overwrites the one before, so the last listed size is kept. With no
                // entries the caller's current width and height stay and are copied into the
                // settings below.
                for (const Json& resolution : *resolutions) {
                    *width = IntegerMember(resolution, "width");
                    *height = IntegerMember(resolution, "height");
                }
            }
            chosen.width = *width;
            chosen.height = *height;
            *video = std::move(chosen);
            offer->videoIndex = IntegerMember(stream, "index");
        }
    }
}

bool OfferHasPlayableStream(const MirroringOffer& offer, const FrameReceiverSettings& audio,
                            const FrameReceiverSettings& video)
{
    // The index has to be tested along with the codec, because an unchosen kind still carries the
    // codec of its earlier settings. PCM and the remoting codecs do not count as playable.
    const bool audioPlays = offer.audioIndex != -1 && (audio.codec == kCodecAac || audio.codec == kCodecOpus);
    const bool videoPlays = offer.videoIndex != -1 && (video.codec == kCodecH264 || video.codec == kCodecVp8);
    return audioPlays || videoPlays;
}

std::string AnswerText(const MirroringOffer& offer, const FrameReceiverSettings& audio,
                       const FrameReceiverSettings& video, int port)
{
    char text[kAnswerBytes];
    if (offer.audioIndex != -1 && offer.videoIndex != -1) {
        std::snprintf(text, sizeof(text),
                      "{\"answer\":{\"castMode\":\"mirroring\",\"receiverGetStatus\":true, "
                      "\"receiverRtcpEventLog\":[%d,%d],\"sendIndexes\":[%d,%d],\"ssrcs\":[%d,%d],\"udpPort\":%d},"
                      "\"result\":\"ok\",\"seqNum\":%d,\"type\":\"ANSWER\"}",
                      offer.audioIndex, offer.videoIndex, offer.audioIndex, offer.videoIndex,
                      static_cast<int32_t>(audio.receiverSsrc), static_cast<int32_t>(video.receiverSsrc), port,
                      offer.seqNum);
    } else {
        // Expects at least one chosen stream; with neither kind chosen this branch would name
        // index -1.
        const bool onlyAudio = offer.audioIndex != -1;
        const int32_t index = onlyAudio ? offer.audioIndex : offer.videoIndex;
        const uint32_t ssrc = onlyAudio ? audio.receiverSsrc : video.receiverSsrc;
        std::snprintf(text, sizeof(text),
                      "{\"answer\":{\"castMode\":\"mirroring\",\"receiverGetStatus\":true, "
                      "\"receiverRtcpEventLog\":[%d],\"sendIndexes\":[%d],\"ssrcs\":[%d],\"udpPort\":%d},"
                      "\"result\":\"ok\",\"seqNum\":%d,\"type\":\"ANSWER\"}",
                      index, index, static_cast<int32_t>(ssrc), port, offer.seqNum);
    }
    return text;
}

std::string ErrorAnswerText(int32_t seqNum)
{
    char text[kAnswerBytes];
    std::snprintf(text, sizeof(text), "{\"result\":\"error\",\"seqNum\":%d,\"type\":\"ANSWER\"}", seqNum);
    return text;
}

} // namespace orvanti::rembrel::sdk
