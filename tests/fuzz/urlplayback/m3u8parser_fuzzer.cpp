// The playlist parser over a buffer, as a sender hands playlists over. Key
// URIs stay relative without a playlist URL, so nothing is fetched.
#include <cstddef>
#include <cstdint>

#include "libs/airplay/urlplayback/M3u8Parser.h"

using namespace orvanti::pelorus::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    M3u8Parser parser;
    (void)parser.Load(nullptr, reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr);
    if (parser.text != nullptr || parser.segments.size() > kM3u8MaxEntries)
        __builtin_trap();
    for (const M3u8Segment& s : parser.segments)
        if (s.uri.size() >= kM3u8UrlWidth || s.title.size() >= kM3u8TitleWidth)
            __builtin_trap();
    for (const M3u8Variant& v : parser.variants)
        if (v.codecs.size() >= kM3u8CodecsWidth || v.audio.size() >= kM3u8GroupWidth)
            __builtin_trap();
    parser.Clear();
    return 0;
}
