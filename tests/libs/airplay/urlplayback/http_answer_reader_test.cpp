// The answer reader fed as bytes arrive from a network: in one piece, byte by
// byte, and with hostile sizes; and the gzip inflater's bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

#include "libs/airplay/urlplayback/GzipInflate.h"
#include "libs/airplay/urlplayback/HttpAnswerReader.h"
#include "libs/airplay/urlplayback/HttpFetch.h"

using namespace orvanti::pelorus::sdk;

namespace {

// Holds copies of what the reader had when feeding stopped, because the reader itself is local to
// Read. On a failure the body is whatever was gathered up to that point, which lets the tests
// check the size of a partial body too.
struct Outcome {
    HttpAnswerReader::Result last = HttpAnswerReader::kNeedMore;
    bool headDone = false;
    std::string body;
    HttpHead head;
};

// Feeds `answer` in pieces of `step` bytes; stops at the first failure.
Outcome Read(const std::string& answer, size_t step, size_t cap = 1 << 20,
             HttpAnswerReader::Framing framing = HttpAnswerReader::Framing::kLengthOrChunks)
{
    HttpAnswerReader reader(framing, cap);
    Outcome o;
    for (size_t at = 0; at < answer.size(); at += step) {
        // The last piece may be shorter than the step: a 10-byte answer in steps of 4 goes in as
        // 4, 4 and 2 bytes.
        const size_t n = std::min(step, answer.size() - at);
        o.last = reader.Feed(reinterpret_cast<const uint8_t*>(answer.data() + at), n);
        // The reader reports the end of the head as a result of its own. The empty feed asks it to
        // go on with body bytes that came in the same piece; with an answer fed whole no other
        // call would follow, and the outcome would stay at kHeadDone instead of kComplete.
        if (o.last == HttpAnswerReader::kHeadDone)
            o.last = reader.Feed(nullptr, 0);
        // Negative results are the failures. Other results let the loop go on to the next piece.
        if (o.last < 0)
            break;
    }
    o.headDone = reader.headDone();
    o.head = reader.head();
    o.body.assign(reader.body().begin(), reader.body().end());
    return o;
}

// Writes the body in the chunked coding, each piece behind its size in hex. "hello!!" in pieces of
// 5 becomes 5, "hello", 2, "!!" and the closing 0, each ended by CRLF, then an empty line. The
// size must be above zero, or the loop would not advance.
std::string Chunked(const std::string& body, size_t size)
{
    std::string out;
    for (size_t at = 0; at < body.size(); at += size) {
        const std::string piece = body.substr(at, size);
        char line[32];
        std::snprintf(line, sizeof(line), "%zx\r\n", piece.size());
        out += line + piece + "\r\n";
    }
    // The zero chunk ends the body and the empty line ends an empty trailer. For an empty body
    // this is the whole output.
    return out + "0\r\n\r\n";
}

// A gzip member as `gzip` writes it, with optional name, extra field and comment.
std::string Gzip(const std::string& data, const std::string& name, const std::string& extra,
                 const std::string& comment = {})
{
    // The two magic bytes and the method byte 8, deflate. None of them is zero, so a plain literal
    // keeps its full length.
    std::string out = "\x1f\x8b\x08";
    // The flag byte stands before the optional fields, so the arguments are tested once here to
    // set the bits and again below to write the fields. Both passes must agree, or a reader would
    // take a field for compressed data.
    uint8_t flags = 0;
    if (!extra.empty())
        flags |= 0x04;
    if (!name.empty())
        flags |= 0x08;
    if (!comment.empty())
        flags |= 0x10;
    out.push_back(static_cast<char>(flags));
    // Time, extra flags and system byte. The explicit length is needed because the leading zeros
    // would otherwise end the string at once.
    out += std::string("\0\0\0\0\0\x03", 6);
    // The format fixes the order: extra field, then name, then comment. The extra field carries a
    // two-byte length, low byte first, so 300 is written as 0x2C 0x01; the other two end at a zero
    // byte instead.
    if (!extra.empty()) {
        out.push_back(static_cast<char>(extra.size() & 0xFF));
        out.push_back(static_cast<char>(extra.size() >> 8));
        out += extra;
    }
    if (!name.empty())
        out += name + std::string(1, '\0');
    if (!comment.empty())
        out += comment + std::string(1, '\0');
    z_stream z{};
    // Negative window bits make zlib write raw deflate data without its own header and trailer,
    // since the gzip header is built by hand above.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after the initialisation, so it fits these settings and one deflate
    // call with Z_FINISH has room to write everything. The string is cut to the real length
    // afterwards.
    std::string deflated(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&deflated[0]);
    z.avail_out = static_cast<uInt>(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    // The eight trailer bytes, checksum and length in the format, are written as zeros. The cases
    // that expect success therefore hold only while the inflater does not compare them.
    return out + deflated + std::string(8, '\0');
}

} // namespace

TEST(HttpAnswerReader, FramingsInAnyPieces)
{
    const std::string body = "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:2.0,\nseg0.ts\n";
    char hexSize[16];
    // The body is 46 bytes long, so this gives "2E", a size with an upper-case digit. Chunked
    // writes lower-case digits, so the reader has to take both.
    std::snprintf(hexSize, sizeof(hexSize), "%zX", body.size());
    struct Case {
        const char* name;
        std::string answer;
    } cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"lower-case names", "HTTP/1.0 200 OK\r\ncontent-length:" + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"5-byte chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(body, 5)},
        {"chunk extension and trailer", "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n" + std::string(hexSize)
                                            + ";name=value\r\n" + body + "\r\n0\r\nX-Trailer: 1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // A step of 1 splits each CRLF, number and header name across feeds, and 7 puts the cuts
        // at other places. The decoded body must not depend on where the cuts fall.
        for (size_t step : {c.answer.size(), size_t(1), size_t(7)}) {
            const Outcome o = Read(c.answer, step);
            EXPECT_EQ(o.last, HttpAnswerReader::kComplete) << c.name << " step " << step;
            EXPECT_EQ(o.body, body) << c.name << " step " << step;
            EXPECT_EQ(o.head.status, 200);
        }
    }
}

TEST(HttpAnswerReader, HostileAnswers)
{
    // Several rows sit right at a limit. A declared length of 101 is one above the cap of 100. The
    // chunk size of 17 hex digits is 2^64 + 1, which would wrap to 1 in 64 bits and make the
    // single byte after it look like a valid chunk. The 150 bytes in chunks of 50 fill the cap
    // exactly with two chunks and pass it with the third.
    struct Case {
        const char* name;
        std::string answer;
        size_t cap;
        HttpAnswerReader::Result result;
    } cases[] = {
        {"no length", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody", 100, HttpAnswerReader::kNoLength},
        {"length above the cap", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", 100, HttpAnswerReader::kBodyTooLong},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", 100,
         HttpAnswerReader::kBadHead},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 100, HttpAnswerReader::kBadHead},
        {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", 100, HttpAnswerReader::kBadHead},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 100,
         HttpAnswerReader::kBadHead},
        {"chunk size overflow",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000001\r\nx", 100,
         HttpAnswerReader::kBadChunk},
        {"chunks above the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(std::string(150, 'a'), 50),
         100, HttpAnswerReader::kBodyTooLong},
        {"chunk without CRLF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", 100,
         HttpAnswerReader::kBadChunk},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 100,
         HttpAnswerReader::kBadChunk},
        {"stream server status line", "ICY 200 OK\r\nicy-name: x\r\n\r\n", 100, HttpAnswerReader::kBadHead},
        {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", 100, HttpAnswerReader::kBadHead},
        {"endless head", "HTTP/1.1 200 OK\r\n" + std::string(20000, 'h'), 100, HttpAnswerReader::kHeadTooLong},
    };
    for (const Case& c : cases) {
        for (size_t step : {c.answer.size(), size_t(3)}) {
            const Outcome o = Read(c.answer, step, c.cap);
            EXPECT_EQ(o.last, c.result) << c.name << " step " << step;
            // The cap also holds for the bytes kept before a failure, not just for a completed
            // body.
            EXPECT_LE(o.body.size(), c.cap) << c.name;
        }
    }
}

TEST(HttpAnswerReader, HeadFieldsAndShortBody)
{
    // Two location headers: the first one wins, its name is matched in any case, and the blanks
    // around its value are removed.
    const Outcome redirect = Read("HTTP/1.1 302 Found\r\nlocation:  https://media.test/b.m3u8 \r\nLocation: "
                                  "http://other/\r\n\r\n",
                                  5);
    EXPECT_TRUE(redirect.headDone);
    EXPECT_EQ(redirect.head.status, 302);
    EXPECT_EQ(redirect.head.location, "https://media.test/b.m3u8");

    // Five of ten promised bytes arrive. The reader does not know that the input has ended, so it
    // still asks for more, and its caller has to treat that as a cut body. The gzip flag comes
    // from the head alone; the body is handed over as it arrived.
    const Outcome cut = Read("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Encoding: x-GZIP\r\n\r\nhello", 4);
    EXPECT_EQ(cut.last, HttpAnswerReader::kNeedMore);
    EXPECT_TRUE(cut.head.gzip);
    EXPECT_EQ(cut.body, "hello");

    // Raw framing keeps what arrives, up to its cap, whatever the head says.
    const Outcome raw = Read("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(64, 'x'), 9, 40,
                             HttpAnswerReader::Framing::kRaw);
    EXPECT_EQ(raw.last, HttpAnswerReader::kComplete);
    EXPECT_EQ(raw.body.size(), 40u);
}

TEST(HttpAnswerReader, ContentRangeTotal)
{
    // A total of -1 stands for no usable total: an unknown size given as a star, no slash, a
    // number out of range, or no such header. The first row is 3 * 2^30, which does not fit a
    // signed 32-bit integer.
    const struct {
        const char* header;
        long long total;
    } cases[] = {
        {"Content-Range: bytes 0-99/3221225472\r\n", 3221225472LL},
        {"content-range:bytes 5-9/10\r\n", 10},
        {"Content-Range: bytes 0-99/*\r\n", -1},
        {"Content-Range: bytes 0-99\r\n", -1},
        {"Content-Range: bytes 0-9/99999999999999999999999\r\n", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const Outcome o = Read(std::string("HTTP/1.1 206 Partial\r\n") + c.header + "Content-Length: 0\r\n\r\n", 3);
        EXPECT_EQ(o.head.contentRangeTotal, c.total);
    }
}

TEST(GzipInflate, HeadersBombsAndBounds)
{
    const std::string text = "#EXTM3U\n" + std::string(5000, 'x') + "\n";
    struct Case {
        const char* name;
        std::string body;
        int result;
    } cases[] = {
        {"plain member", Gzip(text, "", ""), 0},
        {"file name", Gzip(text, "playlist.m3u8", ""), 0},
        {"extra field", Gzip(text, "", std::string(300, '\xAA')), 0},
        {"name, extra and comment", Gzip(text, "p.m3u8", "ab", "made here"), 0},
        {"not gzip", text, -7},
        {"extra field past the body", Gzip(text, "", "").substr(0, 10) + "\xff\xff", -7},
        {"name without end", std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10) + "name-without-end", -7},
        {"corrupt data", Gzip(text, "", "").substr(0, 10) + "\xff\xff\xff\xff\xff\xff", -7},
        {"bomb", Gzip(std::string(2 * 1024 * 1024, '\0'), "", ""), -7},
    };
    // Row 5 is the extra field past the body, so the index depends on the order of the table.
    // Setting bit 0x04 in the flag byte announces an extra field, and the two 0xFF bytes after the
    // header become its length, 65535, far more than the body holds.
    cases[5].body[3] = 0x04;
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(GzipInflate(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), &out), c.result)
            << c.name;
        if (c.result == 0)
            EXPECT_EQ(std::string(out.begin(), out.end()), text) << c.name;
        // Checked for failed rows as well: the 2 MiB of zeros must be given up without the output
        // growing past the capacity.
        EXPECT_LE(out.size(), kInflateCapacity) << c.name;
    }
}

TEST(HttpRequest, TextsByteForByte)
{
    // Whole strings are compared, so header order and the missing blank after some colons count. A
    // null path gives a bare slash, and a null query leaves out the question mark.
    EXPECT_EQ(BuildHttpRequest(HttpRequestForm::kPlain, "media.test", "a/b.m3u8", "x=1"),
              "GET /a/b.m3u8?x=1 HTTP/1.1\r\nHost:media.test\r\nConnection:close\r\n\r\n");
    EXPECT_EQ(BuildHttpRequest(HttpRequestForm::kPlain, "media.test", nullptr, nullptr),
              "GET / HTTP/1.1\r\nHost:media.test\r\nConnection:close\r\n\r\n");
    EXPECT_EQ(BuildHttpRequest(HttpRequestForm::kPlain, "media.test", nullptr, "q"),
              "GET /?q HTTP/1.1\r\nHost:media.test\r\nConnection:close\r\n\r\n");
    // The two bytes above 0x7F are percent-encoded one by one, with upper-case hex digits.
    EXPECT_EQ(BuildHttpRequest(HttpRequestForm::kProbe, "media.test", "\xc3\xa9.mp4", nullptr),
              "GET /%C3%A9.mp4 HTTP/1.1\r\nUser-Agent:orvanti\r\nAccept:*/*\r\nIcy-MetaData:1\r\nHost:media.test\r\n"
              "Range: bytes=0-\r\nConnection:close\r\n\r\n");
    const std::string browser = BuildHttpRequest(HttpRequestForm::kBrowserLike, "a.itunes.test", "p", nullptr);
    // Searching backwards from position 0 can match at the start only, so this is a starts-with
    // test. The rest of the user agent text is left open, and the next check picks up at the
    // headers behind it.
    EXPECT_EQ(browser.rfind("GET /p HTTP/1.1\r\nHost:a.itunes.test\r\nUser-Agent: Mozilla/5.0 ", 0), 0u);
    EXPECT_NE(browser.find("\r\nAccept-Encoding:gzip, deflate\r\nConnection:keep-alive\r\n\r\n"), std::string::npos);
}
