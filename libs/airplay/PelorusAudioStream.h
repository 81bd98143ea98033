// The audio stream receiver: RTP audio packets on the data socket go through a
// jitter buffer back into sequence, are stamped with a presentation time from
// the sender's synchronisation packets (control socket), decrypted with
// AES-128-CBC and handed to the host after one decoder-configuration buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/runtime/jitterbuffer.h"

namespace orvanti::pelorus::sdk {

constexpr int kAudioBufferCount = 16;
constexpr int32_t kAudioBufferSize = 8192;
struct RtpAudioPacket {
    uint16_t sequence = 0;
    uint32_t rtpTime = 0;
    const uint8_t* payload = nullptr; // inside the datagram
    size_t payloadLength = 0;
};

// False when the datagram is shorter than its RTP header (with the extension).
[[nodiscard]] bool ParseRtpAudioPacket(const uint8_t* bytes, size_t length, RtpAudioPacket& packet);

struct AudioSync {
    int64_t timeMs = 0; // since 1970
    uint32_t rtpTime = 0;
};

// A synchronisation packet: exactly 20 bytes, 0x80/0x90 then 0xD4.
[[nodiscard]] bool ParseSyncPacket(const uint8_t* bytes, size_t length, AudioSync& sync);

// Presentation time in milliseconds: sync time + the signed 32-bit RTP
// distance at 44.1 kHz + 180 ms.
int64_t AudioPresentationMs(const AudioSync& sync, uint32_t rtpTime);

// Decrypts the whole 16-byte blocks in place with AES-128-CBC from a fresh copy
// of `iv`; the 0..15 bytes behind them stay as they are. False on a cipher error.
[[nodiscard]] bool DecryptAudioPayload(const uint8_t key[16], const uint8_t iv[16], uint8_t* data, size_t length);

// The 48-byte ALAC decoder configuration (twelve little-endian words).
void AlacConfiguration(int samplesPerFrame, uint8_t out[48]);

// Thread routine; `argument` is the socket's PelorusStreamState.
int AudioStreamThread(void* argument);

} // namespace orvanti::pelorus::sdk
