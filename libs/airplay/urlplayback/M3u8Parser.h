// An HLS playlist (master or media) read into lists of entries. The text is
// the caller's buffer or is fetched from the playlist URL (PlaylistFetch);
// keys named by EXT-X-KEY are only resolved while parsing and fetched
// (KeyFetch) when a segment first needs one (DeliverKeyFor). Texts are kept cut at the widths the players
// expect (the width includes the terminator of the player's copy).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace orvanti::pelorus::sdk {

// Widths of the entries' texts.
constexpr size_t kM3u8UrlWidth = 2048;
constexpr size_t kM3u8TitleWidth = 256;
constexpr size_t kM3u8CodecsWidth = 32;
constexpr size_t kM3u8GroupWidth = 16;
constexpr size_t kM3u8ResolutionWidth = 16;
constexpr size_t kM3u8LanguageWidth = 4;
constexpr size_t kM3u8NameWidth = 32;
constexpr size_t kM3u8SubtitlesWidth = 256;
constexpr size_t kM3u8MethodWidth = 64;
constexpr size_t kM3u8KeyFormatWidth = 64;
constexpr size_t kM3u8KeyFormatVersionsWidth = 8;
constexpr size_t kM3u8DateTimeWidth = 32;
constexpr size_t kM3u8ParamsWidth = 256;
// Variants whose bandwidth and codecs go into the tables.
constexpr int kM3u8VariantTableSize = 64;
// Most entries a list takes; further ones are dropped with a log line.
constexpr size_t kM3u8MaxEntries = 65536;
// Most key fetches between two Loads (one playlist refresh); further keys
// wait for the next, with a log line.
constexpr int kM3u8MaxKeyFetchesPerLoad = 16;
// A byte range ends at most here; a segment or map beyond it is dropped.
constexpr int64_t kM3u8MaxRangeEnd = int64_t{1} << 62;
// Keys a playlist keeps by URL across its refreshes; the least recently used goes.
constexpr size_t kM3u8KeptKeys = 64;

enum M3u8Tag {
    kM3u8TagUnknown = -1,
    kM3u8TagHeader = 0,
    kM3u8TagInf = 1,
    kM3u8TagByteRange = 2,
    kM3u8TagTargetDuration = 3,
    kM3u8TagMediaSequence = 4,
    kM3u8TagKey = 5,
    kM3u8TagProgramDateTime = 6,
    kM3u8TagAllowCache = 7,
    kM3u8TagPlaylistType = 8,
    kM3u8TagEndList = 9,
    kM3u8TagMedia = 10,
    kM3u8TagStreamInf = 11,
    kM3u8TagDiscontinuity = 12,
    kM3u8TagIFramesOnly = 14,
    kM3u8TagMap = 15,
    kM3u8TagIFrameStreamInf = 16,
    kM3u8TagVersion = 18,
    kM3u8TagCondensedUrl = 19,
};

struct M3u8Segment {
    int sequence = 0;
    std::string title;
    std::string uri;
    float duration = 0.0f;
    int64_t byteRangeOffset = 0;
    int64_t byteRangeLength = 0;
    double startTime = 0.0;
};

struct M3u8Key {
    int sequence = 0;
    std::string method;
    // The key's URL after the key fetch's redirects.
    std::string uri;
    uint8_t iv[16] = {};
    std::string keyFormat;
    std::string keyFormatVersions;
    // All zero until delivered, and when the key could not be fetched.
    uint8_t key[16] = {};
    uint8_t ivPresent = 0;
    // The URI resolved against the playlist; empty: nothing to fetch.
    std::string fetchUrl;
    // Taken from the kept keys or fetched (successfully or not).
    bool delivered = false;
};

// The index of the key entry in force for a segment (the last one whose
// sequence is at most the segment's); -1 when none is.
long KeyInForce(const std::vector<M3u8Key>& keys, int segmentSequence);

struct M3u8Media {
    int type = 9; // 10 AUDIO, 11 VIDEO, 12 SUBTITLES
    std::string uri;
    std::string groupId;
    std::string language;
    std::string name;
    int isDefault = 0;  // 1 YES, 2 NO
    int autoSelect = 3; // 4 YES, 5 NO
    int forced = 6;     // 7 YES, 8 NO
    std::string characteristics;
};

struct M3u8Variant {
    int bandwidth = 0;
    std::string codecs;
    std::string resolution;
    std::string audio;
    std::string video;
    std::string subtitles;
    int programId = 0;
    std::string uri;
};

struct M3u8IFrameVariant {
    int bandwidth = 0;
    std::string codecs;
    std::string resolution;
    std::string video;
    int programId = 0;
    std::string uri;
};

struct M3u8Discontinuity {
};

struct M3u8Map {
    std::string uri;
    int64_t byteRangeLength = 0;
    int64_t byteRangeOffset = 0;
};

// One playlist. Used by one thread at a time; only `stop` may be set from
// another thread.
class M3u8Parser {
public:
    M3u8Parser() { Reset(); }

    // Empties the lists and the per-playlist fields; the playlist URL and the
    // variant tables stay. Returns 0.
    int Reset();
    // Frees the text and every entry, then Reset. Returns 0.
    int Clear();
    // Parses `buffer` (`length` bytes), or with a null buffer and length 0
    // fetches the playlist from `url`. 0, or the negative result of the
    // fetch, -1 for an empty text, -2 when the first line lacks "#EXTM3U".
    // The caller's buffer is never kept.
    [[nodiscard]] int Load(const char* url, const char* buffer, int length, const std::atomic<bool>* abort);
    [[nodiscard]] static int ClassifyTag(const char* line);
    // Delivers the AES-128 key in force for segment `segmentSequence` if it
    // was not yet: from the kept keys, else fetched under `abort` (at most
    // kM3u8MaxKeyFetchesPerLoad since the last Load).
    void DeliverKeyFor(int segmentSequence, const std::atomic<bool>* abort);
    size_t KeptKeyCount() const { return keptKeys_.size(); }

    std::string playlistUrl;
    std::string condensedBaseUrl;
    std::string condensedParams;
    std::string condensedPrefix;
    // The playlist text while Load runs; owned (ownedText) when fetched.
    const char* text = nullptr;
    std::string ownedText;
    int readPosition = 0;
    int textLength = 0;
    int variantBandwidths[kM3u8VariantTableSize] = {};
    std::atomic<bool> stop{false};
    float totalDuration = 0.0f;
    // Port of the fetch in progress; 0: the URL's.
    int port = 0;
    double runningStartTime = 0.0;
    char variantCodecs[kM3u8VariantTableSize][kM3u8CodecsWidth] = {};
    std::vector<M3u8Segment> segments;
    std::vector<M3u8Key> keys;
    std::vector<M3u8Media> media;
    std::vector<M3u8Variant> variants;
    std::vector<M3u8IFrameVariant> iframeVariants;
    std::vector<M3u8Discontinuity> discontinuities;
    std::vector<M3u8Map> maps;
    int targetDuration = 0;
    int mediaSequence = 0;
    std::string programDateTime;
    int allowCache = 0;   // 1 YES, 2 NO
    int playlistType = 0; // 1 EVENT, 2 VOD
    int version = 0;

private:
    struct LoadState;
    void HandleTag(int tag, const char* line, LoadState* state);
    void HandleKey(const std::vector<std::string>& tokens, LoadState* state);
    void HandleStreamInf(const std::vector<std::string>& tokens, LoadState* state);
    void FinishSegment(const char* uriLine, LoadState* state);
    // True when `list` may take one more entry (logs once per list when not).
    bool Room(size_t size, const char* list, LoadState* state);
    std::string ExpandCondensed(const char* uriLine) const;

    // Most recently used first.
    std::list<std::pair<std::string, std::array<uint8_t, 16>>> keptKeys_;
    int keyFetchesSinceLoad_ = 0;
    bool keyCapLogged_ = false;
};

// `reference` (a segment, rendition, variant or key URI) resolved against
// the playlist URL `base`: empty for a reference that begins with "http" or
// when the base has no "/" where one is needed.
std::string ResolveHlsUrl(const std::string& base, const std::string& reference);
// Cuts a tag line into tokens at '#', ':', ',', '=', '@' outside quotes;
// quotes that open or close a token are dropped; empty tokens are never
// produced. False when memory ran out (the list is then empty).
bool M3u8Tokenize(const char* line, std::vector<std::string>* tokens);
void M3u8FreeTokens(std::vector<std::string>* tokens);
// "0x" and 1 to 32 hexadecimal digits into 16 bytes, big-endian; 0, or -1
// with `iv` untouched.
[[nodiscard]] int ParseHexIv(const char* text, uint8_t iv[16]);
// Appends every piece of `text` between occurrences of `delimiter`, empty and
// last pieces included.
void SplitString(std::vector<std::string>* output, const std::string& text, const std::string& delimiter);

} // namespace orvanti::pelorus::sdk
