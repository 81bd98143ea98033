// What the playback requests read from a sender: the property-list fields of
// "/play" and "/action" bodies, the numbers in "/rate" and "/scrub" targets,
// and the media address the fields make. Readers of property lists run under
// the shared reader's lock; everything they return is a copy.
#pragma once

#include <optional>
#include <string>

#include "libs/airplay/PelorusbplistParser.h"

namespace orvanti::pelorus::sdk {

// Longest media address a sender may give; a longer one is refused, not cut.
constexpr size_t kMaxMediaAddress = 2047;
// The host and path texts of a play request.
constexpr size_t kMaxHostOrPath = 255;

// The item fields shared by "/play" bodies and "/action" items.
struct PlayItemFields {
    std::optional<std::string> contentLocation;
    std::optional<std::string> uuid;
    std::string host;
    std::string path;
    std::optional<float> startPosition; // finite only
};

struct PlayFields {
    bool propertyList = false; // only a binary property list counts
    PlayItemFields item;
    std::optional<std::string> model;
    std::optional<std::string> deviceId; // "SenderMACAddress"
};

struct ActionFields {
    bool removePending = false; // "playlistRemove"
    bool hasItem = false;
    PlayItemFields item;
    std::optional<std::string> playlistData; // "FCUP_Response_Data"
};

// Under PlistReaderLock(): the fields of a parsed root (null reads nothing).
PlayFields ReadPlayFields(const plist_node* root);
ActionFields ReadActionFields(const plist_node* root);
// Parses, reads and frees under PlistReaderLock().
PlayFields ReadPlayBody(const std::string& body);
ActionFields ReadActionBody(const std::string& body);

// "/rate?value=..." and "/scrub?position=..."; a target without a finite
// number gives none.
std::optional<float> NumberInTarget(const std::string& target, const char* prefix);

// The address to play: "http://" + host + path when both are given, else the
// Content-Location; empty when there is none or it is longer than
// kMaxMediaAddress.
std::string MediaAddress(const PlayItemFields& item);

// "mlhls://" or "nfhls://": only the sender can fetch it.
bool IsPlaylistAddress(const std::string& address);

} // namespace orvanti::pelorus::sdk
