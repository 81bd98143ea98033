// Which variant and which alternate-audio rendition of a master playlist the
// HLS module plays.
#pragma once

#include "libs/airplay/urlplayback/M3u8Parser.h"

namespace orvanti::pelorus::sdk {

class HlsVariantChoice {
public:
    // The first variant with the highest bandwidth not above `cap` (the
    // smallest bandwidth when none is within it, or when the chosen one is
    // 0); the last variant when no variant has the chosen bandwidth. -1
    // without variants.
    static int ByBandwidth(const M3u8Parser& master, int cap);
    // Among the variants whose codecs name "avc": the highest bandwidth not
    // above `cap`, else the first of them. -1 when none names "avc".
    static int AvcByBandwidth(const M3u8Parser& master, int cap);
    // The first audio rendition marked DEFAULT=YES, else the first audio
    // rendition; -1 when there is none.
    static int AudioRendition(const M3u8Parser& master);
    // Renditions of these schemes name no playlist.
    static bool NamesNoPlaylist(const std::string& uri);
};

} // namespace orvanti::pelorus::sdk
