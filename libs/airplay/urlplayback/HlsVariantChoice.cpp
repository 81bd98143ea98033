/*
 * Picks entries of a parsed master playlist by index, without changing it or keeping state. The
 * bandwidth and codec tables have a fixed size, so the variant count is clamped before they are
 * read. Callers must test for -1 before indexing.
 */
#include "libs/airplay/urlplayback/HlsVariantChoice.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace orvanti::pelorus::sdk {

// For bandwidths 3000, 1000, 2000 and a cap of 2500, the descending order yields 2000, hence index
// 2. A cap of 500 admits none, so the smallest, 1000, gives index 1.
int HlsVariantChoice::ByBandwidth(const M3u8Parser& master, int cap)
{
    if (master.variants.empty())
        return -1;
    const int count = std::min<int>(static_cast<int>(master.variants.size()), kM3u8VariantTableSize);
    std::vector<int> sorted(master.variantBandwidths, master.variantBandwidths + count);
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    int chosen = sorted.back();
    for (int bandwidth : sorted) {
        if (bandwidth <= cap) {
            chosen = bandwidth == 0 ? sorted.back() : bandwidth;
            break;
        }
    }
    for (size_t i = 0; i < master.variants.size(); ++i)
        if (master.variants[i].bandwidth == chosen)
            return static_cast<int>(i);
    return static_cast<int>(master.variants.size()) - 1;
}

int HlsVariantChoice::AvcByBandwidth(const M3u8Parser& master, int cap)
{
    int best = -1;
    int first = -1;
    const int count = std::min<int>(static_cast<int>(master.variants.size()), kM3u8VariantTableSize);
    for (int i = 0; i < count; ++i) {
        if (!std::strstr(master.variantCodecs[i], "avc"))
            continue;
        if (first < 0)
            first = i;
        const int bandwidth = master.variantBandwidths[i];
        // The strict comparison keeps the earlier of two variants with equal bandwidth.
        if (bandwidth <= cap && (best < 0 || bandwidth > master.variantBandwidths[best]))
            best = i;
    }
    return best >= 0 ? best : first;
}

int HlsVariantChoice::AudioRendition(const M3u8Parser& master)
{
    int first = -1;
    for (size_t i = 0; i < master.media.size(); ++i) {
        if (master.media[i].type != 10)
            continue;
        if (master.media[i].isDefault == 1)
            return static_cast<int>(i);
        if (first < 0)
            first = static_cast<int>(i);
    }
    return first;
}

bool HlsVariantChoice::NamesNoPlaylist(const std::string& uri)
{
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    return uri.rfind("mlhls://", 0) == 0 || uri.rfind("nfhls://", 0) == 0;
}

} // namespace orvanti::pelorus::sdk
