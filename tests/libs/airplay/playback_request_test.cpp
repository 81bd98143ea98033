// What the playback requests read from senders and the texts they write: the
// "/play" and "/action" fields from binary property lists, the target
// numbers, the media address rules, and the exact event and answer documents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "libs/airplay/PelorusBplistWriter.h"
#include "libs/airplay/PelorusPlayRequest.h"
#include "libs/airplay/PelorusPlaybackEvents.h"

using namespace orvanti::pelorus::sdk;

namespace {

// Feeds hand-built binary property lists to the request readers and compares the fields they
// extract, then checks the generated event texts by size, fragment or full content. Plist turns
// Entry rows into one flat dictionary, which the table test passes through ReadPlayBody and
// MediaAddress. The action test needs nested dictionaries, which Entry cannot express, so it
// drives BplistWriter directly. Everything runs in memory, with no server or socket.
struct Entry {
    const char* key;
    enum { Text, Real, Data } kind;
    std::string text;
    double real = 0.0;
};

// Inserts the entries into one root dictionary in the order given. The kind picks the source
// field: Real takes the number, while Ascii and Data both take the text, Data as raw bytes with an
// explicit length.
std::string Plist(const std::vector<Entry>& entries)
{
    BplistWriter w;
    const auto root = w.Dict();
    for (const Entry& e : entries) {
        BplistWriter::Ref value = 0;
        if (e.kind == Entry::Text)
            value = w.Ascii(e.text);
        else if (e.kind == Entry::Real)
            value = w.Real(e.real);
        else
            value = w.Data(reinterpret_cast<const uint8_t*>(e.text.data()), e.text.size());
        w.Insert(root, w.Ascii(e.key), value);
    }
    return w.Finish(root);
}

TEST(PlaybackRequest, PlayFieldsKeysAndNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::string address;
        float start; // -1: none
    } cases[] = {
        {"plain", {{"Content-Location", Entry::Text, "http://a.test/x.mp4"}, {"Start-Position", Entry::Real, "", 0.5}},
         "http://a.test/x.mp4", 0.5f},
        {"keys ignore case",
         {{"content-location", Entry::Text, "http://a.test/y.mp4"}, {"start-position", Entry::Real, "", 0.25}},
         "http://a.test/y.mp4", 0.25f},
        {"host and path win",
         {{"Content-Location", Entry::Text, "http://a.test/x.mp4"}, {"host", Entry::Text, "b.test:8000"},
          {"path", Entry::Text, "/v/z.mp4"}},
         "http://b.test:8000/v/z.mp4", -1.0f},
        {"non-finite start is none",
         {{"Content-Location", Entry::Text, "http://a.test/x.mp4"}, {"Start-Position", Entry::Real, "", inf}},
         "http://a.test/x.mp4", -1.0f},
        {"longer key is not the start", {{"Start-Position-X", Entry::Real, "", 0.5}}, "", -1.0f},
        {"too long is refused", {{"Content-Location", Entry::Text, "http://a.test/" + std::string(2034, 'a')}}, "",
         -1.0f},
        {"2047 is taken", {{"Content-Location", Entry::Text, "http://a.test/" + std::string(2033, 'a')}},
         "http://a.test/" + std::string(2033, 'a'), -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayFields fields = ReadPlayBody(Plist(c.entries));
        EXPECT_TRUE(fields.propertyList);
        EXPECT_EQ(MediaAddress(fields.item), c.address);
        // A missing start is mapped to -1 so that it can be compared with the table; the infinite
        // start must arrive here as missing.
        EXPECT_EQ(fields.item.startPosition.value_or(-1.0f), c.start);
    }
    EXPECT_FALSE(ReadPlayBody("Content-Location: http://a.test/x.mp4\r\n").propertyList) << "text bodies set nothing";

    // Zero is a real value and must stay distinct from "no number", which the checks below see as
    // false.
    EXPECT_EQ(NumberInTarget("/rate?value=0.000000", "/rate?value="), 0.0f);
    // Parsing ends at the blank, so the protocol version after the number does no harm.
    EXPECT_EQ(NumberInTarget("/rate?value=1.000000 HTTP/1.1", "/rate?value="), 1.0f);
    EXPECT_FALSE(NumberInTarget("/rate", "/rate?value="));
    EXPECT_FALSE(NumberInTarget("/rate?value=nan", "/rate?value="));
    // 1e999 is too large for a float or a double and must be refused instead of turning into
    // infinity.
    EXPECT_FALSE(NumberInTarget("/scrub?position=1e999", "/scrub?position="));
    EXPECT_EQ(NumberInTarget("/scrub?position=12.5", "/scrub?position="), 12.5f);
}

TEST(PlaybackRequest, ActionFieldsFromItemAndPlaylistData)
{
    BplistWriter w;
    const auto root = w.Dict();
    const auto params = w.Dict();
    const auto item = w.Dict();
    w.Insert(item, w.Ascii("uuid"), w.Ascii("item-2"));
    w.Insert(item, w.Ascii("Content-Location"), w.Ascii("mlhls://a.test/m.m3u8"));
    const std::string data = "#EXTM3U\n";
    w.Insert(root, w.Ascii("type"), w.Ascii("playlistRemove"));
    // The params dictionary is linked into the root while still empty. The checks below pass only
    // if entries inserted later still reach the finished list.
    w.Insert(root, w.Ascii("params"), params);
    w.Insert(params, w.Ascii("item"), item);
    w.Insert(params, w.Ascii("FCUP_Response_Data"), w.Data(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    const ActionFields fields = ReadActionBody(w.Finish(root));
    EXPECT_TRUE(fields.removePending);
    EXPECT_TRUE(fields.hasItem);
    EXPECT_EQ(fields.item.uuid.value_or(""), "item-2");
    EXPECT_TRUE(IsPlaylistAddress(MediaAddress(fields.item)));
    EXPECT_EQ(fields.playlistData.value_or(""), data);
}

TEST(PlaybackEvents, DocumentsAsSendersReadThem)
{
    // The exact sizes pin the whole layout: one extra blank or line feed in either document would
    // change them.
    EXPECT_EQ(ErrorCodeBody(0).size(), 232u);
    EXPECT_EQ(PhotoStoppedEventBody().size(), 327u);
    // The identifier holds the characters that XML reserves, so the search below succeeds only if
    // they are escaped on the way into the document.
    const std::string state = StateEventBody("playing", "a<b&\"c\"", 7);
    EXPECT_NE(state.find("  <key>params</key>\n  <dict>\n    <key>uuid</key>\n    <string>a&lt;b&amp;&quot;c&quot;</string>"),
              std::string::npos)
        << state;
    EXPECT_EQ(state.compare(state.size() - 8, 8, "</plist>"), 0) << "no line feed after the list";
    const std::string request = PlaylistRequestEventBody(5, "mlhls://a.test/m.m3u8", "0123");
    EXPECT_NE(request.find("<key>FCUP_Response_RequestID</key>\n    <integer>5</integer>"), std::string::npos);
    // Unlike the state event above, this document does end with a line feed.
    EXPECT_EQ(request.back(), '\n');
    EXPECT_EQ(EventMessage("S", "x"),
              "POST /event HTTP/1.1\r\nContent-Type: text/x-apple-plist+xml\r\nX-Apple-Session-ID: S\r\n"
              "Content-Length: 1\r\n\r\nx");
    // An empty session identifier drops the whole header line instead of sending it without a
    // value.
    EXPECT_EQ(EventMessage("", "x"),
              "POST /event HTTP/1.1\r\nContent-Type: text/x-apple-plist+xml\r\nContent-Length: 1\r\n\r\nx");
}

} // namespace
