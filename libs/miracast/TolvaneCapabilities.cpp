#include "libs/miracast/TolvaneCapabilities.h"

namespace orvanti::tolvane::sdk {

namespace {

// A 1920x1080 display named "HD TV", two blocks.
constexpr const char* kEdid
    = "00ffffffffffff0051f07ec3393000000d13010380462778ead9b0a357499c2511494ba5480081809500b3008bc00101010101010101"
      "4c3680a070381f403020250000000000001a982150a051001e304888350000000000001a982150a051001e304888350000000000001a"
      "000000fc0048442054560a2020202020202001aa02031ff24c038405070e10129314161e1f230917078301000065030c0010008c0ad0"
      "8a20e02d10103e9600138e21000018011d00bc52d01e20b8285540c48e2100001e011d80d0721c1620102c2580c48e2100009e8c0a"
      "d08a20e02d10103e9600c48e210000188c0ad090204031200c405500c48e21000018000000000000d1";

const char* VideoFormats(int quality, bool secondGeneration)
{
    if (!secondGeneration)
        return quality == 1 ? "wfd_video_formats: 28 00 01 01 00000020 00000000 00000000 00 0000 0000 00 none none"
                            : "wfd_video_formats: 38 00 01 08 00000080 00000000 00000000 00 0000 0000 00 none none, "
                              "01 01 00000020 00000000 00000000 00 0000 0000 00 none none";
    if (quality == 1)
        return "wfd2_video_formats: 00 01 01 0008 000000000020 000000000000 000000000000 00 0000 0000 00 00 00 none "
               "none";
    if (quality == 0)
        return "wfd2_video_formats: 00 01 01 0008 000000000080 000000000000 000000000000 00 0000 0000 00, 01 01 0008 "
               "000000000020 000000000000 000000000000 00 0000 0000 00 00 00 none none";
    return "wfd2_video_formats: 00 01 01 0008 000000080000 000000000000 000000000000 00 0000 0000 00, 01 01 0008 "
           "000000000080 000000000000 000000000000 00 0000 0000 00, 01 01 0008 000000000020 000000000000 "
           "000000000000 00 0000 0000 00 00 00 none none";
}

} // namespace

std::string TolvaneWithoutControlCharacters(const std::string& text)
{
    std::string clean;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F)
            clean.push_back(c);
    }
    return clean;
}

std::string TolvaneCapabilityBody(int rtpPort, int quality, bool secondGeneration, const std::string& receiverName,
                                  const std::string& deviceUrl)
{
    std::string body;
    auto line = [&body](const std::string& text) { body += text + "\r\n"; };
    line("wfd_client_rtp_ports: RTP/AVP/UDP;unicast " + std::to_string(rtpPort) + " 0 mode=play");
    line("wfd_audio_codecs: LPCM 00000002 00, AAC 00000001 00");
    line(VideoFormats(quality, secondGeneration));
    line("wfd_coupled_sink: none");
    line(std::string("wfd_display_edid: 0002 ") + kEdid);
    line("wfd_connector_type: 05");
    line("wfd_uibc_capability: none");
    line("wfd_standby_resume_capability: none");
    line("wfd2_rotation_capability: none");
    line("wfd2_video_stream_control: none");
    line("wfd_idr_request_capability: 1");
    line("intel_friendly_name: " + TolvaneWithoutControlCharacters(receiverName));
    line("intel_sink_manufacturer_name: Orvanti");
    line("intel_sink_model_name: Tolvane");
    line("intel_sink_version: none");
    line("intel_sink_device_URL: " + TolvaneWithoutControlCharacters(deviceUrl));
    line("microsoft_latency_management_capability: none");
    line("microsoft_format_change_capability: none");
    line("microsoft_diagnostics_capability: none");
    line("microsoft_cursor: none");
    line("microsoft_rtcp_capability: supported");
    line("microsoft_video_formats: none");
    line("microsoft_max_bitrate: 10000000 ");
    line("microsoft_multiscreen_projection: none");
    line("microsoft_audio_mute: none");
    line("microsoft_color_space_conversion: none");
    line("wfd_content_protection: none");
    return body;
}

} // namespace orvanti::tolvane::sdk
