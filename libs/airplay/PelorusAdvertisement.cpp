/*
 * Fills the TXT sets and builds the instance names for the two advertised services, and reads two
 * related settings from the state file. The builders start from an empty map and depend on nothing
 * but their arguments, so a changed argument needs a rebuild and a new advertisement.
 */
#include "libs/airplay/PelorusAdvertisement.h"

#include <cstdio>

#include "libs/airplay/PelorusStateFile.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr const char* kPiDefault = "6b448552-85ce-4143-a896-e28d12e8a0ab";
// A locally administered address of the responder's own, not the machine's.
constexpr const char* kOwnerMacDefault = "02:00:00:00:00:01";

// The trailing %c detects surplus text: "02:00:00:00:00:01" converts 6 items, the same text with
// an "x" behind it converts 7 and is refused. One-digit groups such as "2:0:0:0:0:1" pass. On
// failure `mac` is left untouched.
bool ParseMac(const std::string& text, uint8_t mac[6])
{
    unsigned b[6];
    char tail;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(b[i]);
    return true;
}

} // namespace

std::string DeviceIdPlainText(const uint8_t id[6])
{
    // Twelve digits and the terminating zero.
    char text[13];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x%02x%02x", id[0], id[1], id[2], id[3], id[4], id[5]);
    return text;
}

void BuildAirplayTxtSet(bool full, const std::string& deviceId, const std::string& publicKey, const std::string& pi,
                        PelorusTxtSet& out)
{
    out.clear();
    out["deviceid"] = deviceId;
    out["features"] = full ? "0x5A7FFFF7,0x1E" : "0x0A7FEFF0";
    out["flags"] = full ? "0x44" : "0x4";
    out["model"] = "AppleTV3,2";
    out["pi"] = pi;
    if (!publicKey.empty())
        out["pk"] = publicKey;
    if (full) {
        out["rfv"] = "3.1";
        out["rmodel"] = "PC1.0";
    }
    out["srcvers"] = "220.68";
    out["vv"] = "2";
}

void BuildRaopTxtSet(bool full, const std::string& publicKey, PelorusTxtSet& out)
{
    out.clear();
    out["am"] = "AppleTV3,2";
    out["cn"] = full ? "0,1,2,3" : "0,1,3";
    out["da"] = "true";
    out["et"] = "0,3,5";
    // "ft" and "sf" carry the same values as "features" and "flags" in the AirPlay set; change
    // them together.
    out["ft"] = full ? "0x5A7FFFF7,0x1E" : "0x0A7FEFF0";
    out["md"] = "0,1,2";
    if (!publicKey.empty())
        out["pk"] = publicKey;
    out["sf"] = full ? "0x44" : "0x4";
    out["tp"] = "UDP";
    out["vn"] = "65537";
    out["vs"] = "220.68";
    out["vv"] = "2";
    if (full) {
        out["ov"] = "11.0";
        out["rmodel"] = "PC1.0";
        out["sr"] = "44100";
        out["ss"] = "16";
        out["sv"] = "false";
        out["txtvers"] = "1";
    }
}

std::string AirplayInstanceName(const std::string& receiverName)
{
    return CutUtf8(receiverName, kInstanceLabelLimit);
}

std::string RaopInstanceName(const uint8_t id[6], const std::string& receiverName)
{
    // The identifier and "@" take 13 of the label's 63 bytes, which leaves 50 for the receiver
    // name.
    return CutUtf8(DeviceIdPlainText(id) + "@" + receiverName, kInstanceLabelLimit);
}

std::string TxtPiSetting()
{
    return PelorusStateValue("pi", kPiDefault);
}

void MdnsOwnerMacSetting(uint8_t mac[6])
{
    // The built-in default parses, so `mac` is filled even when the setting is malformed.
    if (!ParseMac(PelorusStateValue("mdnsOwnerMac", kOwnerMacDefault), mac))
        (void)ParseMac(kOwnerMacDefault, mac);
}

} // namespace orvanti::pelorus::sdk
