// The playlist's and the keys' downloads over the one HTTP client.
#pragma once

#include <atomic>

#include "libs/airplay/urlplayback/M3u8Parser.h"

namespace orvanti::pelorus::sdk {

// Largest playlist body taken.
constexpr size_t kMaxPlaylistBody = 4 * 1024 * 1024;

// Downloads `url` into the record's text (inflating a gzip body): 0, -1 for a
// refused or unparsable URL (redirect targets too), -2 when the connection
// failed, -3 when sending or receiving failed or the body came short, -4 for
// an unusable answer (status, no length, too big, too many redirects), -7
// for a gzip body that cannot be inflated. The record's playlist URL becomes
// the last redirect target.
[[nodiscard]] int PlaylistFetch(M3u8Parser* record, const char* url, const std::atomic<bool>* abort);
// Fetches exactly 16 bytes of key from `url` into `key->key`; `key->uri`
// becomes the last redirect target. A key that cannot be fetched stays zero.
void KeyFetch(const char* url, M3u8Key* key, const std::atomic<bool>* abort);

} // namespace orvanti::pelorus::sdk
