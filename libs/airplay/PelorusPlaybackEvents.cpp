/*
 * Builds the XML property lists that report playback to the sender or answer its queries, and the
 * HTTP request that carries an event. Each body function creates one XmlPlist, chains keys and
 * values onto it in output order and ends with Finish, which returns the text. The writer does not
 * check nesting, so every Open needs its matching Close before Finish. EventMessage is the last
 * stage for events: it takes a finished body and puts the request header in front.
 */
#include "libs/airplay/PelorusPlaybackEvents.h"

#include "libs/runtime/text.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr const char* kUserAgent = "AppleCoreMedia/1.0.0.12H606 (Apple TV; U; CPU OS 8_4_2 like Mac OS X; en_us)";

// One XML property list, written line by line with a fixed indentation.
class XmlPlist {
public:
    // Writes the header and opens the outermost dictionary, so callers start directly with keys.
    // The indent pointer is kept, not copied, and must outlive the object; string literals do.
    explicit XmlPlist(const char* indent)
        : indent_(indent)
    {
        text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\">\n";
        Open("dict");
    }
    // Key names go out unescaped and must hold no markup characters. Outside text belongs in
    // String(), which escapes it.
    XmlPlist& Key(const char* key) { return Line("<key>" + std::string(key) + "</key>"); }
    XmlPlist& String(const std::string& value) { return Line("<string>" + XmlEscape(value) + "</string>"); }
    XmlPlist& Integer(long long value) { return Line(FormatText("<integer>%lld</integer>", value)); }
    // %f writes six decimals, so 1.5 becomes "1.500000".
    XmlPlist& Real(double value) { return Line(FormatText("<real>%f</real>", value)); }
    XmlPlist& Bool(bool value) { return Line(value ? "<true/>" : "<false/>"); }
    XmlPlist& Open(const char* kind)
    {
        // The tag is written before the depth grows and, in Close, after it shrinks, so both tags
        // line up with their parent's keys. With two-space indents, an array opened at depth 1 has
        // its tags at two spaces and its contents at four.
        Line("<" + std::string(kind) + ">");
        ++depth_;
        return *this;
    }
    XmlPlist& Close(const char* kind)
    {
        --depth_;
        return Line("</" + std::string(kind) + ">");
    }
    // Closes the dictionary the constructor opened, so it may run only once and after all other
    // containers are closed. The optional last newline becomes part of the body and thus counts
    // towards its Content-Length.
    std::string Finish(bool trailingNewline)
    {
        Close("dict");
        text_ += trailingNewline ? "</plist>\n" : "</plist>";
        return text_;
    }

private:
    XmlPlist& Line(const std::string& line)
    {
        for (int i = 0; i < depth_; ++i)
            text_ += indent_;
        text_ += line;
        text_ += '\n';
        return *this;
    }

    const char* indent_;
    int depth_ = 0;
    std::string text_;
};

constexpr const char* kEventIndent = "  ";

XmlPlist& UuidParams(XmlPlist& p, const std::string& uuid)
{
    return p.Key("params").Open("dict").Key("uuid").String(uuid).Close("dict");
}

// Writes an array with a single range from 0 to `duration`, leaving the writer at the depth it had
// before.
XmlPlist& TimeRange(XmlPlist& p, const char* key, double duration)
{
    return p.Key(key).Open("array").Open("dict").Key("duration").Real(duration).Key("start").Real(0.0).Close("dict")
        .Close("array");
}

} // namespace

std::string StateEventBody(const char* state, const std::string& uuid, int playbackNumber)
{
    XmlPlist p(kEventIndent);
    p.Key("category").String("video");
    UuidParams(p, uuid);
    p.Key("sessionID").Integer(playbackNumber).Key("state").String(state);
    return p.Finish(false);
}

// Has the same leading keys as ItemEventBody but no "params" dictionary.
std::string PlayedToEndEventBody(int playbackNumber, const std::string& uuid)
{
    XmlPlist p(kEventIndent);
    p.Key("category").String("video").Key("type").String("itemPlayedToEnd");
    p.Key("sessionID").Integer(playbackNumber).Key("uuid").String(uuid);
    return p.Finish(false);
}

std::string ItemEventBody(const char* type, int playbackNumber, const std::string& uuid)
{
    XmlPlist p(kEventIndent);
    p.Key("category").String("video").Key("type").String(type);
    p.Key("sessionID").Integer(playbackNumber).Key("uuid").String(uuid);
    // The uuid appears twice on purpose of the format built here: once at the top level and once
    // inside "params".
    UuidParams(p, uuid);
    return p.Finish(false);
}

std::string MediaChangeEventBody(int playbackNumber)
{
    XmlPlist p(kEventIndent);
    p.Key("sessionID").Integer(playbackNumber).Key("type").String("selectedMediaArrayChanged");
    return p.Finish(false);
}

std::string PlaylistRequestEventBody(int sessionNumber, const std::string& url, const std::string& playbackSessionId)
{
    XmlPlist p(kEventIndent);
    p.Key("request").Open("dict");
    // One number fills the client info, the request ID and both "sessionID" entries, so these four
    // always agree within a message.
    p.Key("FCUP_Response_ClientInfo").Integer(sessionNumber);
    p.Key("FCUP_Response_RequestID").Integer(sessionNumber);
    p.Key("FCUP_Response_URL").String(url);
    p.Key("sessionID").Integer(sessionNumber);
    p.Key("FCUP_Response_Headers").Open("dict");
    p.Key("User-Agent").String(kUserAgent);
    p.Key("X-Playback-Session-Id").String(playbackSessionId);
    // Closes the headers first and then "request", which puts the following "sessionID" and "type"
    // in the outer dictionary.
    p.Close("dict").Close("dict");
    p.Key("sessionID").Integer(sessionNumber).Key("type").String("unhandledURLRequest");
    return p.Finish(true);
}

std::string PhotoStoppedEventBody()
{
    XmlPlist p(kEventIndent);
    p.Key("category").String("photo").Key("sessionID").Integer(1).Key("state").String("stopped");
    return p.Finish(true);
}

std::string EventMessage(const std::string& sessionId, const std::string& body)
{
    // Without a session ID the whole header line is left out rather than sent empty. In both forms
    // the length counts the body's bytes, and the body is appended after formatting, so percent
    // signs in a URL are never taken for conversions.
    if (sessionId.empty())
        return FormatText("POST /event HTTP/1.1\r\nContent-Type: text/x-apple-plist+xml\r\nContent-Length: %d\r\n\r\n",
                          static_cast<int>(body.size()))
               + body;
    return FormatText("POST /event HTTP/1.1\r\nContent-Type: text/x-apple-plist+xml\r\nX-Apple-Session-ID: %s\r\n"
                      "Content-Length: %d\r\n\r\n",
                      sessionId.c_str(), static_cast<int>(body.size()))
           + body;
}

std::string ErrorCodeBody(int code)
{
    XmlPlist p("\t");
    p.Key("errorCode").Integer(code);
    return p.Finish(true);
}

std::string AccessLogBody(const std::string& sessionId, const std::string& senderAddress, const std::string& uri)
{
    XmlPlist p(kEventIndent);
    p.Key("errorCode").Integer(0).Key("value").Open("array").Open("dict");
    p.Key("cs-guid").String(sessionId).Key("s-ip").String(senderAddress).Key("s-ip-changes").Integer(0);
    p.Key("uri").String(uri);
    // These counters are constants, not measurements: every access log reports 0 for them,
    // whatever was played.
    for (const char* zero : {"bytes", "c-duration-watched", "c-duration-downloaded", "c-stalls", "sc-count",
                             "c-observed-bitrate", "c-indicated-bitrate", "c-frames-dropped"})
        p.Key(zero).Integer(0);
    p.Close("dict").Close("array");
    return p.Finish(true);
}

// Describes exactly one option, named "Default", whose only variable part is the audio address.
std::string SelectedMediaBody(const std::string& audioUrl)
{
    XmlPlist p(kEventIndent);
    p.Key("errorCode").Integer(0).Key("value").Open("array").Open("dict");
    p.Key("MediaSelectionOptionsPersistentID").Integer(0).Key("MediaSelectionOptionsName").String("Default");
    p.Key("MediaSelectionOptionsURL").String(audioUrl).Key("AutomaticallySelected").Bool(false);
    p.Key("MediaSelectionGroupMediaType").String("soun");
    p.Close("dict").Close("array");
    return p.Finish(true);
}

// `ready` alone decides all four flags: true gives a full, not empty buffer that keeps up and can
// play, false the reverse. Position and rate are passed through unchecked.
std::string PlaybackInfoBody(const std::string& uuid, double duration, double position, double rate, bool ready)
{
    XmlPlist p(kEventIndent);
    p.Key("uuid").String(uuid).Key("duration").Real(duration);
    p.Key("playbackBufferEmpty").Bool(!ready).Key("playbackBufferFull").Bool(ready);
    p.Key("playbackLikelyToKeepUp").Bool(ready).Key("position").Real(position).Key("rate").Real(rate);
    p.Key("readyToPlay").Bool(ready);
    // Both lists get the same full range, so with a duration of 90 the item is reported as
    // seekable and loaded from 0 to 90 even while `ready` is false.
    TimeRange(p, "seekableTimeRanges", duration);
    TimeRange(p, "loadedTimeRanges", duration);
    return p.Finish(true);
}

// Equals PlaybackInfoBody with zero numbers and `ready` false, except that both time range lists
// are absent.
std::string NothingLoadedBody(const std::string& uuid)
{
    XmlPlist p(kEventIndent);
    p.Key("uuid").String(uuid).Key("duration").Real(0.0).Key("playbackBufferEmpty").Bool(true);
    p.Key("playbackBufferFull").Bool(false).Key("playbackLikelyToKeepUp").Bool(false);
    p.Key("position").Real(0.0).Key("rate").Real(0.0).Key("readyToPlay").Bool(false);
    return p.Finish(true);
}

} // namespace orvanti::pelorus::sdk
