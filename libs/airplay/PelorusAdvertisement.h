// What the receiver advertises: the TXT sets of the AirPlay and RAOP services,
// their instance names and the bounds every name is cut to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "libs/runtime/text.h"

namespace orvanti::pelorus::sdk {

using PelorusTxtSet = std::map<std::string, std::string>;

// The longest receiver name kept, and the longest DNS label.
constexpr size_t kReceiverNameLimit = 259;
constexpr size_t kInstanceLabelLimit = 63;

// The six identifier bytes as twelve plain digits.
std::string DeviceIdPlainText(const uint8_t id[6]);

// The TXT sets; "pk" is left out when the identity key is unavailable and "pw"
// is not set here (every advertisement writes it). `pi` comes from the
// receiver's settings.
void BuildAirplayTxtSet(bool full, const std::string& deviceId, const std::string& publicKey, const std::string& pi,
                        PelorusTxtSet& out);
void BuildRaopTxtSet(bool full, const std::string& publicKey, PelorusTxtSet& out);

// Instance names, each one DNS label: the receiver name, and the plain device
// identifier, "@" and the receiver name.
std::string AirplayInstanceName(const std::string& receiverName);
std::string RaopInstanceName(const uint8_t id[6], const std::string& receiverName);

// Settings of the state file with their defaults.
std::string TxtPiSetting();
// The six bytes of the own responder's goodbye Owner option.
void MdnsOwnerMacSetting(uint8_t mac[6]);

} // namespace orvanti::pelorus::sdk
