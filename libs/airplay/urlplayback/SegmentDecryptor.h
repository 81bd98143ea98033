// AES-128-CBC decryption of an HLS segment as its bytes arrive: whole blocks
// are decrypted in place, a partial block waits for the next piece, and the
// padding of the last block is left in the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/airplay/urlplayback/M3u8Parser.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace orvanti::pelorus::sdk {

// What a segment's key entry asks for.
enum class SegmentKeyUse {
    kClear,
    kAes128,
    // SAMPLE-AES, another method, or a key that was not delivered.
    kProtected,
};

struct SegmentKeyChoice {
    SegmentKeyUse use = SegmentKeyUse::kClear;
    // The entry in force (null when the playlist has none before the segment).
    const M3u8Key* key = nullptr;
};

// The last key entry whose sequence is at most the segment's decides.
SegmentKeyChoice ChooseSegmentKey(const std::vector<M3u8Key>& keys, int segmentSequence);

class SegmentDecryptor {
public:
    SegmentDecryptor();
    ~SegmentDecryptor();
    SegmentDecryptor(const SegmentDecryptor&) = delete;
    SegmentDecryptor& operator=(const SegmentDecryptor&) = delete;

    // Starts a segment: the key's IV when it has one, else the sequence
    // number big-endian in the last four bytes. False when the cipher could
    // not be set up.
    [[nodiscard]] bool Begin(const M3u8Key& key, int segmentSequence);
    // Decrypts the whole blocks at the start of `data` in place and returns
    // how many bytes that was; the caller offers the partial block again
    // together with the bytes that follow it. -1 on a cipher failure.
    [[nodiscard]] long Feed(uint8_t* data, size_t length);

private:
    EVP_CIPHER_CTX* context_;
};

} // namespace orvanti::pelorus::sdk
