// The readers of what sources send and the capability answer, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/miracast/TolvaneCapabilities.h"
#include "libs/miracast/TolvaneMiceMessage.h"
#include "libs/miracast/TolvaneRtspMessage.h"
#include "libs/miracast/TolvaneSinkControl.h"

using namespace orvanti::tolvane::sdk;

namespace {

// Checks the library's text and byte formats by passing input straight to its functions and
// comparing the results. The capability answer is compared as one whole string built by Body, so
// line order, spacing and line ends all count. The two stream readers get partial, joined and
// malformed input and must tell "wait for more", a complete message and a refusal apart. The
// binary reader does so with 0, a byte count and -1, the RTSP reader with an enum, and it also
// cuts the message it has read out of the caller's buffer.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// The adjacent literals join into one string without breaks. Body places it in each expected
// answer, so one changed digit fails all the capability comparisons.
const std::string kEdid
    = "00ffffffffffff0051f07ec3393000000d13010380462778ead9b0a357499c2511494ba5480081809500b3008bc0010101010101010"
      "14c3680a070381f403020250000000000001a982150a051001e304888350000000000001a982150a051001e30488835000000000000"
      "1a000000fc0048442054560a2020202020202001aa02031ff24c038405070e10129314161e1f230917078301000065030c0010008c0"
      "ad08a20e02d10103e9600138e21000018011d00bc52d01e20b8285540c48e2100001e011d80d0721c1620102c2580c48e2100009e8"
      "c0ad08a20e02d10103e9600c48e210000188c0ad090204031200c405500c48e21000018000000000000d1";

// Builds the full expected answer. Only the video line and the name vary; the port 51568 and the
// device URL are fixed here and must equal the arguments the test passes to TolvaneCapabilityBody.
// The space after the bitrate value belongs to the expected text.
std::string Body(const std::string& videoLine, const std::string& name)
{
    return "wfd_client_rtp_ports: RTP/AVP/UDP;unicast 51568 0 mode=play\r\n"
           "wfd_audio_codecs: LPCM 00000002 00, AAC 00000001 00\r\n"
           + videoLine + "\r\nwfd_coupled_sink: none\r\nwfd_display_edid: 0002 " + kEdid
           + "\r\nwfd_connector_type: 05\r\nwfd_uibc_capability: none\r\nwfd_standby_resume_capability: none\r\n"
             "wfd2_rotation_capability: none\r\nwfd2_video_stream_control: none\r\nwfd_idr_request_capability: 1\r\n"
             "intel_friendly_name: "
           + name
           + "\r\nintel_sink_manufacturer_name: Orvanti\r\nintel_sink_model_name: Tolvane\r\n"
             "intel_sink_version: none\r\nintel_sink_device_URL: http://www.marquel.invalid/\r\n"
             "microsoft_latency_management_capability: none\r\nmicrosoft_format_change_capability: none\r\n"
             "microsoft_diagnostics_capability: none\r\nmicrosoft_cursor: none\r\n"
             "microsoft_rtcp_capability: supported\r\nmicrosoft_video_formats: none\r\n"
             "microsoft_max_bitrate: 10000000 \r\nmicrosoft_multiscreen_projection: none\r\n"
             "microsoft_audio_mute: none\r\nmicrosoft_color_space_conversion: none\r\nwfd_content_protection: none\r\n";
}

} // namespace

// Besides the table, this checks that control characters in the name are dropped and not replaced:
// CR, LF, DEL and tab vanish, and the rest reads "Room" again.
TEST(MiracastMessages, CapabilityBodyPerQualityAndGeneration)
{
    // Qualities 0 and 2 share one line in the older format and part only with wfd2, where 2 puts a
    // third entry in front. In the older lines the first byte fits the first entry's mask: 0x28 >>
    // 3 is 5 and bit 5 is 0x20; 0x38 >> 3 is 7 and bit 7 is 0x80. In the wfd2 lines the closing
    // "00 00 none none" stands once, after the last entry.
    struct Case {
        int quality;
        bool wfd2;
        const char* line;
    } cases[] = {
        {1, false, "wfd_video_formats: 28 00 01 01 00000020 00000000 00000000 00 0000 0000 00 none none"},
        {0, false,
         "wfd_video_formats: 38 00 01 08 00000080 00000000 00000000 00 0000 0000 00 none none, 01 01 00000020 "
         "00000000 00000000 00 0000 0000 00 none none"},
        {2, false,
         "wfd_video_formats: 38 00 01 08 00000080 00000000 00000000 00 0000 0000 00 none none, 01 01 00000020 "
         "00000000 00000000 00 0000 0000 00 none none"},
        {1, true,
         "wfd2_video_formats: 00 01 01 0008 000000000020 000000000000 000000000000 00 0000 0000 00 00 00 none none"},
        {0, true,
         "wfd2_video_formats: 00 01 01 0008 000000000080 000000000000 000000000000 00 0000 0000 00, 01 01 0008 "
         "000000000020 000000000000 000000000000 00 0000 0000 00 00 00 none none"},
        {2, true,
         "wfd2_video_formats: 00 01 01 0008 000000080000 000000000000 000000000000 00 0000 0000 00, 01 01 0008 "
         "000000000080 000000000000 000000000000 00 0000 0000 00, 01 01 0008 000000000020 000000000000 "
         "000000000000 00 0000 0000 00 00 00 none none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + (c.wfd2 ? " wfd2" : ""));
        EXPECT_EQ(TolvaneCapabilityBody(51568, c.quality, c.wfd2, "Room", "http://www.marquel.invalid/"),
                  Body(c.line, "Room"));
    }
    // A name cannot add lines to the answer.
    EXPECT_EQ(TolvaneCapabilityBody(51568, 1, false, "Ro\r\nom\x7f\t", "http://www.marquel.invalid/"),
              Body(cases[0].line, "Room"));
}

TEST(MiracastMessages, DeviceIdsArePadded)
{
    // Each byte takes two digits, so six bytes always give twelve. Without the padding 0x0c, 0x0d,
    // 0x0e would shrink to "cde", and different ids could yield the same text.
    EXPECT_EQ(TolvaneDeviceId({0x00, 0x1a, 0x2b, 0x0c, 0x0d, 0x0e}), "001a2b0c0d0e");
    EXPECT_EQ(TolvaneDeviceId({0x7f, 0, 0, 1, 0x1c, 0x44}), "7f0000011c44");
}

TEST(MiracastMessages, MiceReader)
{
    // SOURCE_READY: name "Ab" (UTF-16LE), RTSP port 7236, source id.
    // One byte of the next message follows.
    const auto ready = Bytes({0, 23, 1, 1, 0, 0, 4, 'A', 0, 'b', 0, 2, 0, 2, 0x1c, 0x44, 1, 0, 4, 1, 2, 3, 4, 0});
    TolvaneMiceMessage message;
    std::string error;
    // The result is the number of bytes used: 4 for the header, then 3 + 4, 3 + 2 and 3 + 4 for
    // the three TLVs, 23 in all. The 24th byte must be left for the next read.
    ASSERT_EQ(TolvaneReadMiceMessage(ready.data(), ready.size(), &message, &error), 23);
    EXPECT_EQ(message.command, kMiceSourceReady);
    EXPECT_EQ(message.friendlyName, L"Ab");
    EXPECT_TRUE(message.hasRtspPort);
    EXPECT_EQ(message.rtspPort, 7236);

    // The size counts its own header, so 4 is the least valid value. It is judged as soon as its
    // two bytes are there: "size 0" fails at once instead of waiting. In "TLV past its message"
    // the TLV claims 9 bytes where the message has none left, and in "TLV header cut" only 2 of
    // the 3 header bytes fit.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"size missing", Bytes({0}), 0},
        {"incomplete", Bytes({0, 8, 1, 1, 2}), 0},
        {"size below 4", Bytes({0, 3, 1, 1}), -1},
        {"size 0", Bytes({0, 0}), -1},
        {"version 2", Bytes({0, 4, 2, 1}), -1},
        {"TLV past its message", Bytes({0, 7, 1, 1, 2, 0, 9, 0}), -1},
        {"TLV header cut", Bytes({0, 6, 1, 1, 2, 0}), -1},
        {"empty stop", Bytes({0, 4, 1, 2}), 4},
        {"unknown command still reads", Bytes({0, 4, 1, 5}), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TolvaneReadMiceMessage(c.bytes.data(), c.bytes.size(), &message, &error), c.result);
    }
    // Surrogate pairs join; a lone one is replaced.
    const auto text = Bytes({0x3d, 0xd8, 0x00, 0xde, 0x00, 0xd8, 'x', 0});
    // The units are little-endian: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    // D800 has no partner, and the 'x' after it must survive.
    EXPECT_EQ(TolvaneUtf16LeToWide(text.data(), text.size()), std::wstring(L"\U0001F600\uFFFDx"));
}

TEST(MiracastMessages, RtspReader)
{
    // Method and header names are in lower case on purpose; the reader has to match them
    // regardless of case. The body has 3 of its 5 bytes so far.
    std::string buffer = "get_parameter rtsp://x/ RTSP/1.0\r\ncseq: 7\r\nRequire: org.wfa.wfd1.0\r\n"
                         "Session: 42\r\ncontent-length: 5\r\n\r\nabc";
    TolvaneRtspMessage message;
    // An incomplete read must leave the buffer as it is, since the rest is appended to the same
    // string.
    EXPECT_EQ(TolvaneReadRtspMessage(buffer, &message), TolvaneRtspRead::kIncomplete);
    // The first two characters complete the body "abcde"; what follows is already the next message
    // and must stay in the buffer for the second read.
    buffer += "deRTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n";
    ASSERT_EQ(TolvaneReadRtspMessage(buffer, &message), TolvaneRtspRead::kMessage);
    EXPECT_EQ(message.method, kRtspGetParameter);
    EXPECT_EQ(message.third, "RTSP/1.0");
    EXPECT_EQ(message.cseq, 7);
    EXPECT_EQ(message.requireLine, "Require: org.wfa.wfd1.0");
    EXPECT_EQ(message.requireValue, "org.wfa.wfd1.0");
    // The session line keeps its line end, unlike requireLine.
    EXPECT_EQ(message.sessionLine, "Session: 42\r\n");
    EXPECT_EQ(message.body, "abcde");
    ASSERT_EQ(TolvaneReadRtspMessage(buffer, &message), TolvaneRtspRead::kMessage);
    EXPECT_EQ(message.method, kRtspResponse);
    EXPECT_EQ(message.second, "200");
    EXPECT_TRUE(buffer.empty());

    // Prefix match in table order: GET_PARAMETER before GET.
    EXPECT_EQ(TolvaneRtspMethodOf("GET_PARAMETER x"), kRtspGetParameter);
    EXPECT_EQ(TolvaneRtspMethodOf("GET / HTTP/1.1"), 11);
    EXPECT_EQ(TolvaneRtspMethodOf("RTSP/1.0 200 OK"), kRtspResponse);

    // The body limit of 65536 is inclusive, and a larger length is refused from the head alone,
    // before any body arrives. A head that never ends is refused too. The overflowing length
    // exceeds 64 bits and must count as too large instead of wrapping to a small number.
    struct Case {
        const char* what;
        std::string bytes;
        TolvaneRtspRead result;
    } cases[] = {
        {"body over the bound", "OPTIONS * RTSP/1.0\r\nContent-Length: 65537\r\n\r\n", TolvaneRtspRead::kTooLarge},
        {"body of ten million", "OPTIONS * RTSP/1.0\r\nContent-Length: 10000000\r\n\r\n",
         TolvaneRtspRead::kTooLarge},
        {"body at the bound waits", "OPTIONS * RTSP/1.0\r\nContent-Length: 65536\r\n\r\n",
         TolvaneRtspRead::kIncomplete},
        {"endless head", std::string(9000, 'a'), TolvaneRtspRead::kTooLarge},
        {"negative length reads no body", "OPTIONS * RTSP/1.0\r\nContent-Length: -5\r\n\r\n",
         TolvaneRtspRead::kMessage},
        {"overflowing length", "OPTIONS * RTSP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         TolvaneRtspRead::kTooLarge},
    };
    // The cases are not const because the reader removes what it has read from the string.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TolvaneReadRtspMessage(c.bytes, &message), c.result);
    }
    // The value comes back without the blank after the colon and without the line end; a parameter
    // with nothing after the colon gives an empty string.
    EXPECT_EQ(TolvaneParameterValue("a: 1\r\nwfd_trigger_method: SETUP\r\n", "wfd_trigger_method"), "SETUP");
    EXPECT_EQ(TolvaneParameterValue("wfd_trigger_method:\r\n", "wfd_trigger_method"), "");
}
