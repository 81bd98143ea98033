/*
 * Tells a playlist from a media file before playback by fetching the beginning of the URL's body
 * and searching it for marker words. A failed fetch and an unrecognised body give the same answer.
 */
#include "libs/airplay/FetchMediaUrl.h"

#include <cstring>

#include "libs/airplay/urlplayback/HttpFetch.h"

namespace orvanti::pelorus::sdk {

namespace {

// The probe reads the head's block and, when that held no body, 32 bytes more.
constexpr size_t kProbeBodyBytes = 2048 + 32;

// The bytes may contain zeros, so the search goes by length and not as a C string.
bool Holds(const std::vector<uint8_t>& bytes, const char* word)
{
    const size_t n = std::strlen(word);
    return bytes.size() >= n && memmem(bytes.data(), bytes.size(), word, n) != nullptr;
}

} // namespace

int FetchMediaUrl(const char* url, const std::atomic<bool>* abort)
{
    if (!url)
        return kMediaUrlUnknown;
    HttpFetchRequest request;
    request.url = url;
    request.form = HttpRequestForm::kProbe;
    request.framing = HttpAnswerReader::Framing::kRaw;
    request.bodyCap = kProbeBodyBytes;
    request.firstBytesOnly = true;
    request.readTimeoutSeconds = 4;
    request.totalSeconds = kPlaylistFetchSeconds;
    request.abort = abort;
    const HttpFetchResult answer = HttpFetch(request);
    if (answer.error != HttpFetchError::kNone)
        return kMediaUrlUnknown;
    // Tried first, so a body holding both words counts as a playlist.
    if (Holds(answer.body, "#EXT"))
        return kMediaUrlHls;
    if (Holds(answer.body, "ftyp"))
        return kMediaUrlMp4;
    return kMediaUrlUnknown;
}

} // namespace orvanti::pelorus::sdk
