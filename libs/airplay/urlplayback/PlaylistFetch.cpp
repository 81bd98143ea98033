/*
 * Turns a playlist or key URL into one HTTP request with a body cap, a time limit and the caller's
 * abort flag, then copies the answer into the parser's structures. The playlist path reports
 * failure by number, while the key path has no result to check. Both write back the address that
 * finally answered, because relative references have to be resolved against it.
 */
#include "libs/airplay/urlplayback/PlaylistFetch.h"

#include <cstring>

#include "libs/airplay/urlplayback/GzipInflate.h"
#include "libs/airplay/urlplayback/HttpFetch.h"
#include "libs/runtime/log.h"
#include "libs/runtime/url.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr size_t kKeyBytes = 16;

// Hosts that answer only requests that look like a browser's.
bool WantsBrowserForm(const std::string& url)
{
    // For an http URL the separator is found at 4, so the slice starts at 7 and ends before the
    // first slash, question mark or hash. The word counts in the host part, not in a path or
    // query.
    const size_t start = url.find("://");
    if (start == std::string::npos)
        return false;
    const size_t end = url.find_first_of("/?#", start + 3);
    return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3).find("itunes")
           != std::string::npos;
}

int PlaylistResult(HttpFetchError error)
{
    switch (error) {
    case HttpFetchError::kNone:
        return 0;
    case HttpFetchError::kBadUrl:
    case HttpFetchError::kRefusedAddress:
        return -1;
    case HttpFetchError::kConnect:
        return -2;
    case HttpFetchError::kSend:
    case HttpFetchError::kReceive:
    case HttpFetchError::kShortBody:
        return -3;
    default:
        return -4;
    }
}

} // namespace

int PlaylistFetch(M3u8Parser* record, const char* url, const std::atomic<bool>* abort)
{
    if (!url || std::strlen(url) >= kM3u8UrlWidth)
        return -1;
    record->playlistUrl = url;
    HttpFetchRequest request;
    request.url = url;
    request.form = WantsBrowserForm(request.url) ? HttpRequestForm::kBrowserLike : HttpRequestForm::kPlain;
    request.bodyCap = kMaxPlaylistBody;
    request.totalSeconds = kPlaylistFetchSeconds;
    request.abort = abort;
    HttpFetchResult answer = HttpFetch(request);
    // The redirect target is stored before the error check, so a failed download records it too.
    record->port = 0;
    if (!answer.finalUrl.empty())
        record->playlistUrl = answer.finalUrl;
    if (answer.error != HttpFetchError::kNone)
        return PlaylistResult(answer.error);
    if (answer.head.gzip) {
        std::vector<uint8_t> inflated;
        if (GzipInflate(answer.body.data(), answer.body.size(), &inflated) != 0)
            return -7;
        answer.body.swap(inflated);
    }
    record->ownedText.assign(answer.body.begin(), answer.body.end());
    // Points into ownedText: clearing or reassigning that string leaves this pointer stale.
    record->text = record->ownedText.c_str();
    record->textLength = static_cast<int>(record->ownedText.size());
    return 0;
}

void KeyFetch(const char* url, M3u8Key* key, const std::atomic<bool>* abort)
{
    // Cleared first, so that an early return cannot leave the bytes of a previous key.
    std::memset(key->key, 0, sizeof(key->key));
    HttpFetchRequest request;
    request.url = url ? url : "";
    request.bodyCap = kKeyBytes;
    request.refuseDowngrade = true;
    request.totalSeconds = kPlaylistFetchSeconds;
    request.abort = abort;
    const HttpFetchResult answer = HttpFetch(request);
    if (!answer.finalUrl.empty() && answer.finalUrl.size() < kM3u8UrlWidth)
        key->uri = answer.finalUrl;
    if (answer.error != HttpFetchError::kNone)
        return;
    if (answer.body.size() != kKeyBytes) {
        MF_LOG() << "key of " << answer.body.size() << " bytes refused";
        return;
    }
    std::memcpy(key->key, answer.body.data(), kKeyBytes);
}

} // namespace orvanti::pelorus::sdk
