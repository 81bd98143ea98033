/*
 * Turns the text of an HLS playlist into lists of segments, keys, renditions, variants and maps,
 * and fetches AES-128 keys on demand. Load takes a passed buffer or fetches one, then walks it
 * line by line: ClassifyTag picks the tag, HandleTag tokenizes the line and fills the members, and
 * a plain line completes the segment that its EXTINF opened. What one line must hand to a later
 * one within a load sits in a LoadState. mediaSequence numbers both segments and keys, and
 * DeliverKeyFor, called after a Load, finds a segment's key by those numbers.
 */
#include "libs/airplay/urlplayback/M3u8Parser.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libs/airplay/urlplayback/PlaylistFetch.h"
#include "libs/runtime/log.h"
#include "libs/runtime/text.h"

namespace orvanti::pelorus::sdk {

namespace {

// A marker that is the start of a longer one has to stand after it in the table:
// "#EXT-X-MEDIA-SEQUENCE:5" also contains "#EXT-X-MEDIA" and would otherwise be read as a
// rendition.
struct TagMarker {
    const char* marker;
    int tag;
};

// Tested in this order; a line belongs to the first marker it contains.
constexpr TagMarker kTagMarkers[] = {
    {"#YT-EXT-CONDENSED-URL", kM3u8TagCondensedUrl},
    {"#EXTM3U", kM3u8TagHeader},
    {"#EXTINF:", kM3u8TagInf},
    {"#EXT-X-BYTERANGE:", kM3u8TagByteRange},
    {"#EXT-X-TARGETDURATION:", kM3u8TagTargetDuration},
    {"#EXT-X-MEDIA-SEQUENCE:", kM3u8TagMediaSequence},
    {"#EXT-X-KEY:", kM3u8TagKey},
    {"#EXT-X-PROGRAM-DATE-TIME:", kM3u8TagProgramDateTime},
    {"#EXT-X-ALLOW-CACHE:", kM3u8TagAllowCache},
    {"#EXT-X-PLAYLIST-TYPE:", kM3u8TagPlaylistType},
    {"#EXT-X-ENDLIST", kM3u8TagEndList},
    {"#EXT-X-MEDIA", kM3u8TagMedia},
    {"#EXT-X-STREAM-INF:", kM3u8TagStreamInf},
    {"#EXT-X-DISCONTINUITY", kM3u8TagDiscontinuity},
    {"#EXT-X-I-FRAMES-ONLY", kM3u8TagIFramesOnly},
    {"#EXT-X-MAP:", kM3u8TagMap},
    {"#EXT-X-I-FRAME-STREAM-INF:", kM3u8TagIFrameStreamInf},
    {"#EXT-X-VERSION", kM3u8TagVersion},
};

// `value` cut to fit a field of `width` bytes with its terminator.
std::string Cut(const std::string& value, size_t width)
{
    return value.size() < width ? value : value.substr(0, width - 1);
}

bool Contains(const std::string& token, const char* name)
{
    return token.find(name) != std::string::npos;
}

bool StartsWithDigit(const std::string& token)
{
    // The cast keeps bytes above 0x7F from reaching isdigit as negative values, for which it is
    // undefined.
    return !token.empty() && std::isdigit(static_cast<unsigned char>(token[0]));
}

int ToInt(const std::string& value)
{
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

// Text without leading digits gives 0, and strtoll stops at the first other character. A number
// too large becomes the highest 64-bit value, which RangeFits then refuses.
int64_t ToInt64(const std::string& value)
{
    return static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10));
}

// Offset and length (each parsed from digits, so not negative) end within the bound.
bool RangeFits(int64_t offset, int64_t length)
{
    // Subtracts instead of adding, so two huge values cannot overflow. The first test keeps the
    // difference from going negative: with the offset at the bound, only a length of 0 still fits.
    return offset <= kM3u8MaxRangeEnd && length <= kM3u8MaxRangeEnd - offset;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The attribute rule: tokens holding the tag's own name are skipped; each
// other token is matched against `names` by containment, in order; the
// token after a matching name is its value. Calls set(name, value).
template <typename Set>
void ForEachAttribute(const std::vector<std::string>& tokens, const char* tagName,
                      std::initializer_list<const char*> names, Set set)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        // The last token can have no value after it, so it is not tried as a name; this also keeps
        // tokens[i + 1] in range.
        if (Contains(tokens[i], tagName) || i + 1 >= tokens.size())
            continue;
        for (const char* name : names) {
            if (Contains(tokens[i], name)) {
                set(std::string(name), tokens[i + 1]);
                // Steps over the value so that it is not taken for a name in turn: in TYPE=AUDIO
                // or VIDEO="x" the value could itself contain a listed name.
                ++i;
                break;
            }
        }
    }
}

// The attributes both kinds of variant carry; false for any other name.
template <typename Variant>
bool SetVariantAttribute(Variant* v, const std::string& name, const std::string& value)
{
    // Whole names are compared here because ForEachAttribute passes the name from its list, not
    // the token found in the line.
    if (name == "PROGRAM-ID")
        v->programId = ToInt(value);
    else if (name == "BANDWIDTH")
        v->bandwidth = ToInt(value);
    else if (name == "CODECS")
        v->codecs = Cut(value, kM3u8CodecsWidth);
    else if (name == "RESOLUTION")
        v->resolution = Cut(value, kM3u8ResolutionWidth);
    else if (name == "VIDEO")
        v->video = Cut(value, kM3u8GroupWidth);
    else
        return false;
    return true;
}

// A yes/no attribute of a rendition: `no` when the value says NO, `yes` when
// it says YES, else `unset` as it was.
int YesNo(const std::string& value, int yes, int no, int unset)
{
    // NO is tested first, so a value holding both words counts as no.
    return Contains(value, "NO") ? no : Contains(value, "YES") ? yes : unset;
}

// Resolves a key URI against the playlist URL; empty when there is no key to fetch.
std::string ResolveKeyUri(const std::string& uri, const std::string& playlistUrl)
{
    // Absolute URIs have to leave here, since ResolveHlsUrl answers a reference that starts with
    // "http" with an empty string.
    if (uri.find("://") != std::string::npos)
        return uri;
    return ResolveHlsUrl(playlistUrl, uri);
}

} // namespace

// The state of one Load call. It lives on that call's stack and is passed to the handlers, so
// nothing in it leaks into the next load.
struct M3u8Parser::LoadState {
    LineSource source{};
    // True between an EXTINF and its URI line; only then does a plain line or a byte range tag
    // have a segment to act on.
    bool pending = false;
    M3u8Segment segment;
    // End of the last accepted segment that had a byte range, from which a range without an offset
    // continues; meaningless until haveLastRange is set.
    bool haveLastRange = false;
    int64_t lastRangeEnd = 0;
    bool entryCapLogged = false;
    // Set by the end tag; Load's loop stops on it, so lines after that tag are not read.
    bool ended = false;
};

// Appends to `output` without clearing it. Empty pieces are kept, so n delimiters give n + 1
// pieces: ",a" gives "" and "a", and an empty text gives one empty piece.
void SplitString(std::vector<std::string>* output, const std::string& text, const std::string& delimiter)
{
    // An empty delimiter would be found at every position without moving `start`, and the loop
    // below would not end.
    if (delimiter.empty()) {
        output->push_back(text);
        return;
    }
    size_t start = 0;
    for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
        output->push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    output->push_back(text.substr(start));
}

// Splits a tag line at # : , = and @ and drops empty tokens. KEY:URI="a=1,b",IV=0x2 gives KEY,
// URI, a=1,b, IV and 0x2. Returns false, with no tokens, when memory runs out.
bool M3u8Tokenize(const char* line, std::vector<std::string>* tokens)
{
    tokens->clear();
    try {
        std::string token;
        bool quoted = false;
        auto end = [&] {
            if (!token.empty())
                tokens->push_back(token);
            token.clear();
        };
        for (const char* p = line; *p; ++p) {
            const char c = *p;
            // A quote opens a quoted part only at the start of a token; later in an unquoted token
            // it is an ordinary character. Without a closing quote, the rest of the line becomes
            // one token.
            if (c == '"') {
                if (quoted) {
                    quoted = false;
                    end();
                } else if (token.empty()) {
                    quoted = true;
                } else {
                    token.push_back(c);
                }
                continue;
            }
            // strchr also finds the terminator of its string, but the loop has already ended at a
            // zero byte, so `c` is never one here.
            if (!quoted && std::strchr("#:,=@", c)) {
                end();
                continue;
            }
            token.push_back(c);
        }
        end();
    } catch (const std::bad_alloc&) {
        tokens->clear();
        return false;
    }
    return true;
}

void M3u8FreeTokens(std::vector<std::string>* tokens)
{
    tokens->clear();
}

// Takes 0x or 0X and 1 to 32 hex digits. Returns 0 on success and -1 otherwise, in which case `iv`
// is left as it was.
int ParseHexIv(const char* text, uint8_t iv[16])
{
    if (!text || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return -1;
    const char* digits = text + 2;
    const size_t count = std::strlen(digits);
    if (count == 0 || count > 32)
        return -1;
    for (size_t i = 0; i < count; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(digits[i])))
            return -1;
    // Right-aligned into 32 nibbles: the last 16 digits are the low half.
    uint8_t out[16] = {};
    // Walks the digits from the last to the first, two to a byte. For "0x1F", F goes to the low
    // half of out[15] and 1 to its high half, giving 0x1F after fifteen zero bytes.
    for (size_t i = 0; i < count; ++i) {
        const char c = digits[count - 1 - i];
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        out[15 - i / 2] |= static_cast<uint8_t>(i % 2 ? v << 4 : v);
    }
    std::memcpy(iv, out, 16);
    return 0;
}

// Forgets the parsed playlist but keeps the vectors' memory for the next one. ownedText,
// playlistUrl and the kept keys stay, so a key fetched earlier can still serve afterwards.
int M3u8Parser::Reset()
{
    segments.clear();
    keys.clear();
    media.clear();
    variants.clear();
    iframeVariants.clear();
    discontinuities.clear();
    maps.clear();
    targetDuration = 0;
    mediaSequence = 0;
    programDateTime.clear();
    allowCache = 0;
    playlistType = 0;
    version = 0;
    text = nullptr;
    readPosition = 0;
    textLength = 0;
    stop = false;
    totalDuration = 0.0f;
    port = 0;
    runningStartTime = 0.0;
    condensedBaseUrl.clear();
    condensedParams.clear();
    condensedPrefix.clear();
    return 0;
}

// Like Reset, but also gives the memory back: swapping with an empty temporary frees the storage
// that clear() would keep. Reset then nulls `text`, which may have pointed into the freed
// ownedText.
int M3u8Parser::Clear()
{
    std::string().swap(ownedText);
    std::vector<M3u8Segment>().swap(segments);
    std::vector<M3u8Key>().swap(keys);
    std::vector<M3u8Media>().swap(media);
    std::vector<M3u8Variant>().swap(variants);
    std::vector<M3u8IFrameVariant>().swap(iframeVariants);
    std::vector<M3u8Discontinuity>().swap(discontinuities);
    std::vector<M3u8Map>().swap(maps);
    return Reset();
}

int M3u8Parser::ClassifyTag(const char* line)
{
    for (const TagMarker& m : kTagMarkers)
        if (std::strstr(line, m.marker))
            return m.tag;
    return kM3u8TagUnknown;
}

// Says whether a list of `size` entries may take one more. All lists share one flag, so a load
// logs the cap once, naming the list that reached it first.
bool M3u8Parser::Room(size_t size, const char* list, LoadState* state)
{
    if (size < kM3u8MaxEntries)
        return true;
    if (!state->entryCapLogged) {
        MF_LOG() << "playlist has more than " << kM3u8MaxEntries << " " << list << " entries; the rest are dropped";
        state->entryCapLogged = true;
    }
    return false;
}

// Returns 0 when parsed, -1 without usable text, -2 when the first line is not the playlist
// header, or PlaylistFetch's own non-zero result. With a passed buffer nothing is reset here:
// entries are added to those already in the lists, so call Reset first for a fresh parse.
int M3u8Parser::Load(const char* url, const char* buffer, int length, const std::atomic<bool>* abort)
{
    text = nullptr;
    // Only a null buffer with length 0 asks for a fetch; the parse below then reads `text` and
    // `textLength` as PlaylistFetch left them. A null buffer with any other length is an error.
    if (!buffer && length == 0) {
        const int fetched = PlaylistFetch(this, url, abort);
        if (fetched != 0)
            return fetched;
    } else {
        if (!buffer || length <= 0)
            return -1;
        text = buffer;
        textLength = length;
    }
    LoadState state;
    // Each load opens a new allowance of key fetches and lets the cap be logged again.
    keyFetchesSinceLoad_ = 0;
    keyCapLogged_ = false;
    // The parse runs in a lambda so that its early returns still pass the release of `text` below.
    const int result = [&] {
        readPosition = 0;
        state.source = LineSource{text, 0, textLength - 1};
        LineSource& source = state.source;
        char line[kReadLineCapacity + 1];
        if (textLength <= 0 || !ReadLine(&source, line))
            return -1;
        if (!std::strstr(line, "#EXTM3U"))
            return -2;
        // The type stays 1 unless a playlist type tag changes it or the end tag makes it 2.
        playlistType = 1;
        // `stop` takes effect between two lines; what was read so far is kept and the result is
        // still 0.
        while (!stop && !state.ended && ReadLine(&source, line)) {
            readPosition = source.position;
            if (line[0] == '\0')
                continue;
            // A line that starts with a space or tab cancels the open segment, while an empty line
            // leaves it waiting for its URI.
            if (IsBlank(line[0])) {
                state.pending = false;
                continue;
            }
            if (line[0] != '#') {
                if (state.pending)
                    FinishSegment(line, &state);
                continue;
            }
            HandleTag(ClassifyTag(line), line, &state);
            // Taken again because HandleStreamInf reads the URI line from the same source, which
            // moves the position past the tag.
            readPosition = source.position;
        }
        return 0;
    }();
    // A caller's buffer is only borrowed for the call, so the pointer to it is dropped; only text
    // held in ownedText stays reachable.
    if (ownedText.empty() || text != ownedText.c_str())
        text = nullptr;
    return result;
}

// Completes the open segment with its URI and stores it. A segment dropped here has already used
// its sequence number, so later ones keep theirs, but it adds nothing to the start times or the
// total.
void M3u8Parser::FinishSegment(const char* uriLine, LoadState* state)
{
    state->pending = false;
    M3u8Segment& s = state->segment;
    if (!condensedBaseUrl.empty()) {
        s.uri = ExpandCondensed(uriLine);
        if (s.uri.empty())
            return;
    } else {
        s.uri = Cut(uriLine, kM3u8UrlWidth);
    }
    if (!Room(segments.size(), "segment", state))
        return;
    if (!RangeFits(s.byteRangeOffset, s.byteRangeLength)) {
        MF_LOG() << "segment byte range beyond 2^62; the segment is dropped";
        return;
    }
    // The start is the sum of the durations stored before: segments of 6 and 4 seconds start at 0
    // and 6, and the next at 10.
    s.startTime = runningStartTime;
    runningStartTime += s.duration;
    totalDuration += s.duration;
    if (s.byteRangeLength > 0) {
        state->haveLastRange = true;
        state->lastRangeEnd = s.byteRangeOffset + s.byteRangeLength;
    }
    // Moved out last, since the steps above still read it; the next EXTINF puts a fresh segment in
    // its place.
    segments.push_back(std::move(s));
}

// Rebuilds a full URL from a shortened line. With base B/youtube/x.ts, params "a,b", prefix "/p/"
// and line "/p/1/2", the values are 1 and 2 and the result is B/youtube/a/1/b/2/x.ts. Empty when
// the base has neither known path part.
std::string M3u8Parser::ExpandCondensed(const char* uriLine) const
{
    std::vector<std::string> names;
    SplitString(&names, condensedParams, ",");
    std::vector<std::string> parts;
    std::string marker = "/youtube";
    SplitString(&parts, condensedBaseUrl, "/youtube/");
    if (parts.size() < 2) {
        parts.clear();
        marker = "/yt_live_broadcast";
        SplitString(&parts, condensedBaseUrl, "/yt_live_broadcast/");
        if (parts.size() < 2)
            return {};
    }
    std::string url = parts[0] + marker;
    std::vector<std::string> values;
    if (!condensedPrefix.empty()) {
        std::vector<std::string> pieces;
        SplitString(&pieces, uriLine, condensedPrefix);
        if (pieces.size() >= 2)
            SplitString(&values, pieces[1], "/");
    }
    // When names and values differ in number, the URL is still returned, without any pairs. An
    // empty prefix leads here too: it leaves no values, while splitting the params gives at least
    // one piece.
    if (names.size() != values.size()) {
        std::fputs("m3u8 fatal error\n", stdout);
        std::fflush(stdout);
    } else {
        for (size_t i = 0; i < names.size(); ++i)
            url += "/" + names[i] + "/" + values[i];
    }
    url += "/" + parts[1];
    return Cut(url, kM3u8UrlWidth);
}

void M3u8Parser::HandleKey(const std::vector<std::string>& tokens, LoadState* state)
{
    if (!Room(keys.size(), "key", state))
        return;
    M3u8Key key;
    // The number the next EXTINF will take, so the key holds from the following segment on.
    key.sequence = mediaSequence;
    std::string uri;
    // KEYFORMATVERSIONS has to stand before KEYFORMAT, which it contains. The last branch takes
    // whatever name is left, so a name added to this list needs its own branch above it.
    ForEachAttribute(tokens, "EXT-X-KEY", {"METHOD", "URI", "IV", "KEYFORMATVERSIONS", "KEYFORMAT"},
                     [&](const std::string& name, const std::string& value) {
                         if (name == "METHOD") {
                             key.method = Cut(value, kM3u8MethodWidth);
                         } else if (name == "URI") {
                             // The full URI is kept beside the cut one, so the fetch URL is not
                             // shortened to the field's width.
                             uri = value;
                             key.uri = Cut(value, kM3u8UrlWidth);
                         } else if (name == "IV") {
                             if (ParseHexIv(value.c_str(), key.iv) == 0)
                                 key.ivPresent = 1;
                         } else if (name == "KEYFORMATVERSIONS") {
                             key.keyFormatVersions = Cut(value, kM3u8KeyFormatVersionsWidth);
                         } else {
                             key.keyFormat = Cut(value, kM3u8KeyFormatWidth);
                         }
                     });
    // Fetched only when a segment needs it, under its player's abort flag.
    if (!uri.empty())
        key.fetchUrl = ResolveKeyUri(uri, playlistUrl);
    // Stored even without a URI: such an entry ends the reach of the key before it, and
    // DeliverKeyFor fetches nothing for it.
    keys.push_back(std::move(key));
}

// Index of the last key whose sequence is not above the segment's, or -1. With keys at 10 and 14,
// segment 13 gets the first, 14 the second and 9 none. The whole list is searched, because a media
// sequence tag can lower the numbers midway.
long KeyInForce(const std::vector<M3u8Key>& keys, int segmentSequence)
{
    long found = -1;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].sequence <= segmentSequence)
            found = static_cast<long>(i);
    return found;
}

// Fills in the key bytes for a segment, from the kept keys or by a fetch that `abort` is passed
// to. Does nothing when no key applies, the key was already handled, has no URL, or uses a method
// other than AES-128.
void M3u8Parser::DeliverKeyFor(int segmentSequence, const std::atomic<bool>* abort)
{
    const long index = KeyInForce(keys, segmentSequence);
    if (index < 0)
        return;
    M3u8Key& key = keys[static_cast<size_t>(index)];
    if (key.delivered || key.fetchUrl.empty() || key.method != "AES-128")
        return;
    for (auto kept = keptKeys_.begin(); kept != keptKeys_.end(); ++kept) {
        if (kept->first == key.fetchUrl) {
            std::memcpy(key.key, kept->second.data(), sizeof(key.key));
            // Moves the entry to the front, so the list runs from the most to the least recently
            // used. Returning right after matters, as the iterator now stands at a new place.
            keptKeys_.splice(keptKeys_.begin(), keptKeys_, kept);
            key.delivered = true;
            return;
        }
    }
    // Kept keys are served before this test and do not count. A key turned away here stays
    // undelivered, so a later call can fetch it once a new load has reset the count.
    if (keyFetchesSinceLoad_ >= kM3u8MaxKeyFetchesPerLoad) {
        if (!keyCapLogged_)
            MF_LOG() << "more than " << kM3u8MaxKeyFetchesPerLoad
                     << " key fetches since the playlist was read; the rest wait for its next refresh";
        keyCapLogged_ = true;
        return;
    }
    ++keyFetchesSinceLoad_;
    // Set before the fetch and whatever its outcome, so this entry is fetched at most once.
    key.delivered = true;
    const std::string url = key.fetchUrl;
    KeyFetch(url.c_str(), &key, abort);
    std::array<uint8_t, 16> bytes;
    std::memcpy(bytes.data(), key.key, bytes.size());
    if (bytes == std::array<uint8_t, 16>{})
        return;
    keptKeys_.emplace_front(url, bytes);
    // The last entry is the one unused for longest, so it makes room for the new one.
    if (keptKeys_.size() > kM3u8KeptKeys)
        keptKeys_.pop_back();
}

void M3u8Parser::HandleStreamInf(const std::vector<std::string>& tokens, LoadState* state)
{
    if (!Room(variants.size(), "variant", state))
        return;
    M3u8Variant v;
    ForEachAttribute(tokens, "EXT-X-STREAM-INF",
                     {"PROGRAM-ID", "BANDWIDTH", "CODECS", "RESOLUTION", "AUDIO", "VIDEO", "SUBTITLES"},
                     [&v](const std::string& name, const std::string& value) {
                         if (SetVariantAttribute(&v, name, value))
                             return;
                         if (name == "AUDIO")
                             v.audio = Cut(value, kM3u8GroupWidth);
                         else
                             v.subtitles = Cut(value, kM3u8SubtitlesWidth);
                     });
    // The URI is the very next line; a variant without one is dropped.
    char next[kReadLineCapacity + 1];
    // Reads from Load's own source, so the URI line is consumed here and does not return to Load
    // as a plain line.
    if (!ReadLine(&state->source, next) || next[0] == '\0' || IsBlank(next[0]) || next[0] == '#')
        return;
    v.uri = Cut(next, kM3u8UrlWidth);
    const size_t index = variants.size();
    // The fixed tables mirror the first variants under the same index as the list; later variants
    // are found in the list alone. Writing them just before push_back keeps the two in step.
    if (index < static_cast<size_t>(kM3u8VariantTableSize)) {
        variantBandwidths[index] = v.bandwidth;
        std::snprintf(variantCodecs[index], kM3u8CodecsWidth, "%s", v.codecs.c_str());
    }
    variants.push_back(std::move(v));
}

void M3u8Parser::HandleTag(int tag, const char* line, LoadState* state)
{
    std::vector<std::string> tokens;
    // These tags carry nothing that is stored, so they leave before the line is split.
    if (tag == kM3u8TagHeader || tag == kM3u8TagUnknown || tag == kM3u8TagIFramesOnly)
        return;
    if (tag == kM3u8TagEndList) {
        playlistType = 2;
        state->ended = true;
        return;
    }
    if (!M3u8Tokenize(line, &tokens))
        return;
    // Hands every token except the tag's own name to `use`, for tags whose values are not name and
    // value pairs.
    auto otherTokens = [&tokens](const char* name, auto use) {
        for (const std::string& t : tokens)
            if (!Contains(t, name))
                use(t);
    };
    switch (tag) {
    case kM3u8TagInf: {
        // A segment without its URI line is dropped when the next one starts.
        state->pending = true;
        state->segment = M3u8Segment();
        // Numbers are given at the EXTINF, not at the URI. After a media sequence of 7 the first
        // segment is 7 and the next 8, and a key tag between them gets 8.
        state->segment.sequence = mediaSequence++;
        otherTokens("EXTINF", [state](const std::string& t) {
            if (StartsWithDigit(t)) {
                const float d = std::strtof(t.c_str(), nullptr);
                // An overflowing number such as 1e99 parses as infinity; it becomes 0 so that the
                // summed start times stay finite.
                state->segment.duration = std::isfinite(d) && d > 0.0f ? d : 0.0f;
            } else {
                state->segment.title = Cut(t, kM3u8TitleWidth);
            }
        });
        break;
    }
    case kM3u8TagByteRange: {
        if (!state->pending)
            break;
        // The tokenizer has split "500@1000" at the @, so the first number is the length and the
        // second the offset. After that range, a plain "200" starts at 1500.
        int found = 0;
        bool haveOffset = false;
        otherTokens("EXT-X-BYTERANGE", [&](const std::string& t) {
            if (!StartsWithDigit(t) || found >= 2)
                return;
            if (found++ == 0) {
                state->segment.byteRangeLength = ToInt64(t);
            } else {
                state->segment.byteRangeOffset = ToInt64(t);
                haveOffset = true;
            }
        });
        // A range without an offset continues the previous one.
        if (found == 1 && !haveOffset && state->haveLastRange)
            state->segment.byteRangeOffset = state->lastRangeEnd;
        break;
    }
    case kM3u8TagTargetDuration:
        otherTokens("EXT-X-TARGETDURATION", [this](const std::string& t) {
            if (StartsWithDigit(t))
                targetDuration = ToInt(t);
        });
        break;
    case kM3u8TagMediaSequence:
        otherTokens("EXT-X-MEDIA-SEQUENCE", [this](const std::string& t) {
            if (StartsWithDigit(t))
                mediaSequence = ToInt(t);
        });
        break;
    case kM3u8TagKey:
        HandleKey(tokens, state);
        break;
    case kM3u8TagProgramDateTime: {
        // The tokenizer cut the time at its colons, so the pieces are joined again: 10, 20 and 30Z
        // become 10:20:30Z.
        std::string joined;
        otherTokens("EXT-X-PROGRAM-DATE-TIME", [&joined](const std::string& t) {
            if (!joined.empty())
                joined += ":";
            joined += t;
        });
        programDateTime = Cut(joined, kM3u8DateTimeWidth);
        break;
    }
    case kM3u8TagAllowCache:
        // 2 stands for NO and 1 for any other value; 0, from Reset, means that the tag did not
        // appear.
        otherTokens("EXT-X-ALLOW-CACHE", [this](const std::string& t) { allowCache = Contains(t, "NO") ? 2 : 1; });
        break;
    case kM3u8TagPlaylistType:
        // A tag naming neither known type leaves 0, in place of the 1 that Load set.
        playlistType = 0;
        otherTokens("EXT-X-PLAYLIST-TYPE", [this](const std::string& t) {
            if (Contains(t, "EVENT"))
                playlistType = 1;
            else if (Contains(t, "VOD"))
                playlistType = 2;
        });
        break;
    case kM3u8TagMedia: {
        if (!Room(media.size(), "rendition", state))
            break;
        M3u8Media m;
        // Each yes/no attribute has its own pair of codes: 1 and 2 for DEFAULT, 4 and 5 for
        // AUTOSELECT, 7 and 8 for FORCED. The final branch takes the remaining name,
        // CHARACTERISTICS.
        ForEachAttribute(tokens, "EXT-X-MEDIA",
                         {"TYPE", "GROUP-ID", "NAME", "DEFAULT", "AUTOSELECT", "LANGUAGE", "URI", "FORCED",
                          "CHARACTERISTICS"},
                         [&m](const std::string& name, const std::string& value) {
                             if (name == "TYPE")
                                 m.type = Contains(value, "AUDIO")       ? 10
                                          : Contains(value, "VIDEO")     ? 11
                                          : Contains(value, "SUBTITLES") ? 12
                                                                         : m.type;
                             else if (name == "GROUP-ID")
                                 m.groupId = Cut(value, kM3u8GroupWidth);
                             else if (name == "NAME")
                                 m.name = Cut(value, kM3u8NameWidth);
                             else if (name == "DEFAULT")
                                 m.isDefault = YesNo(value, 1, 2, m.isDefault);
                             else if (name == "AUTOSELECT")
                                 m.autoSelect = YesNo(value, 4, 5, m.autoSelect);
                             else if (name == "LANGUAGE")
                                 m.language = Cut(value, kM3u8LanguageWidth);
                             else if (name == "URI")
                                 m.uri = Cut(value, kM3u8UrlWidth);
                             else if (name == "FORCED")
                                 m.forced = YesNo(value, 7, 8, m.forced);
                             else
                                 m.characteristics = Cut(value, kM3u8UrlWidth);
                         });
        media.push_back(std::move(m));
        break;
    }
    case kM3u8TagStreamInf:
        HandleStreamInf(tokens, state);
        break;
    case kM3u8TagDiscontinuity:
        if (Room(discontinuities.size(), "discontinuity", state))
            discontinuities.emplace_back();
        break;
    case kM3u8TagMap: {
        if (!Room(maps.size(), "map", state))
            break;
        M3u8Map m;
        // Has its own loop because a byte range can span two tokens: quoted "720@0" is one,
        // unquoted 720@0 is two, and then the offset is read from i + 2.
        for (size_t i = 0; i < tokens.size(); ++i) {
            if (Contains(tokens[i], "EXT-X-MAP") || i + 1 >= tokens.size())
                continue;
            if (Contains(tokens[i], "URI")) {
                m.uri = Cut(tokens[++i], kM3u8UrlWidth);
            } else if (Contains(tokens[i], "BYTERANGE")) {
                if (StartsWithDigit(tokens[i + 1])) {
                    // Quoted, "length@offset" stays one token.
                    const std::string& value = tokens[i + 1];
                    const size_t at = value.find('@');
                    // Without an @, `at` is npos and substr returns the whole value.
                    m.byteRangeLength = ToInt64(value.substr(0, at));
                    if (at != std::string::npos && at + 1 < value.size() && StartsWithDigit(value.substr(at + 1)))
                        m.byteRangeOffset = ToInt64(value.substr(at + 1));
                    else if (i + 2 < tokens.size() && StartsWithDigit(tokens[i + 2]))
                        m.byteRangeOffset = ToInt64(tokens[i + 2]);
                }
                ++i;
            }
        }
        if (!RangeFits(m.byteRangeOffset, m.byteRangeLength)) {
            MF_LOG() << "map byte range beyond 2^62; the map is dropped";
            break;
        }
        maps.push_back(std::move(m));
        break;
    }
    case kM3u8TagIFrameStreamInf: {
        if (!Room(iframeVariants.size(), "I-frame variant", state))
            break;
        M3u8IFrameVariant v;
        // Here the URI is an attribute of the tag itself, so no following line is read; it is also
        // the one listed name that SetVariantAttribute refuses.
        ForEachAttribute(tokens, "EXT-X-I-FRAME-STREAM-INF",
                         {"PROGRAM-ID", "BANDWIDTH", "URI", "CODECS", "RESOLUTION", "VIDEO"},
                         [&v](const std::string& name, const std::string& value) {
                             if (!SetVariantAttribute(&v, name, value))
                                 v.uri = Cut(value, kM3u8UrlWidth);
                         });
        iframeVariants.push_back(std::move(v));
        break;
    }
    case kM3u8TagVersion:
        otherTokens("EXT-X-VERSION", [this](const std::string& t) { version = ToInt(t); });
        break;
    case kM3u8TagCondensedUrl:
        for (size_t i = 0; i < tokens.size(); ++i) {
            // The base URL is known by its content, not by an attribute name. Once it is set,
            // FinishSegment expands every later URI line through it.
            if (Contains(tokens[i], "http"))
                condensedBaseUrl = Cut(tokens[i], kM3u8UrlWidth);
            if (Contains(tokens[i], "PARAMS") && i + 1 < tokens.size())
                condensedParams = Cut(tokens[++i], kM3u8ParamsWidth);
            if (Contains(tokens[i], "PREFIX") && i + 1 < tokens.size())
                condensedPrefix = Cut(tokens[++i], kM3u8ParamsWidth);
        }
        break;
    default:
        break;
    }
}

// Joins a relative reference to the playlist's URL. Empty when the reference starts with "http" or
// the base has too few slashes to cut.
std::string ResolveHlsUrl(const std::string& base, const std::string& reference)
{
    if (reference.rfind("http", 0) == 0)
        return {};
    if (!reference.empty() && reference[0] == '/') {
        const size_t slash = base.size() > 8 ? base.find('/', 8) : std::string::npos;
        if (slash == std::string::npos)
            return {};
        return base.substr(0, slash) + reference;
    }
    std::string rest = reference;
    int ups = 0;
    while (rest.size() >= 3 && rest.compare(0, 3, "../") == 0) {
        rest.erase(0, 3);
        ++ups;
    }
    std::string cut = base;
    // Cuts once for the playlist's file name and once more for each "../": base S/a/b/p.m3u8 with
    // "../k" becomes S/a/b, then S/a, and the result is S/a/k.
    for (int i = 0; i <= ups; ++i) {
        const size_t slash = cut.rfind('/');
        if (slash == std::string::npos)
            return {};
        cut.erase(slash);
    }
    return cut + "/" + rest;
}

} // namespace orvanti::pelorus::sdk
