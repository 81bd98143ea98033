// Receiver information ("/info", "/server-info", "/slideshow-features"),
// single photos with their cache, and slideshows pulled over the reverse
// connection. Pictures reach the host as single JPEG frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "libs/airplay/public/PelorusInterface.h"

namespace orvanti::pelorus::sdk {

// Pictures a photo sender asked to keep ("cacheOnly"), shown later with
// "displayCached". Bounded in count and bytes; the oldest go first.
struct PelorusPhotoCache {
    struct Entry {
        std::string key;
        std::string picture;
    };
    size_t maxEntries = 32;
    size_t maxBytes = 128 * 1024 * 1024;
    std::deque<Entry> entries;
    size_t bytes = 0;

    // True when a cached key occurs in `assetKey`.
    bool Holds(const std::string& assetKey) const;
    void Add(const std::string& assetKey, const std::string& picture);
};

// Hands one picture to the host as a single frame of `dataType`
// (ENUM_INTERFACE_DATA_JPEG or ENUM_INTERFACE_DATA_AUDIO_JPEG); the host copies
// it inside CBReceiveVideo, the buffer is freed right after.
void HandOverPicture(PelorusConnectionInterface& host, PelorusFrameCompletionInterface* owner,
                     const std::string& picture, int dataType);

// The binary property list of "/info" for a hardware address text, feature-set
// flag, display size and identity public key.
std::string InfoPropertyList(const std::string& hardwareAddress, uint8_t featureSet, int width, int height,
                             const uint8_t publicKey[32], const std::string& pi);
// Display size of "/info" by mirroring quality and the client's model.
void InfoDisplaySize(int mirroringQuality, const std::string& model, int* width, int* height);

// The XML property list of "/server-info".
std::string ServerInfoPropertyList(const std::string& hardwareAddress);
// The XML property list of "/slideshow-features".
std::string SlideshowFeaturesPropertyList();

// A TXT record map serialised (length byte, "key=value" per entry in key
// order) and Base64-encoded; empty when it does not fit 512 characters.
std::string TxtRecordBase64(const std::map<std::string, std::string>& txt);

// The XML property list of "/info?txtAirPlay&txtRAOP"; the TXT values are
// Base64 texts of TxtRecordBase64.
struct TxtInfo {
    std::string deviceId;
    std::string name;
    std::string pi;
    std::string pk;
    std::string senderAddress;
    std::string txtAirPlay;
    std::string txtRaop;
};
std::string TxtInfoPropertyList(const TxtInfo& info);

// Slide duration in seconds, clamped to what a slideshow may wait.
int ClampSlideDuration(int64_t seconds);

} // namespace orvanti::pelorus::sdk
