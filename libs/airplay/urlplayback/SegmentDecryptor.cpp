#include "libs/airplay/urlplayback/SegmentDecryptor.h"

#include <cstring>
#include <openssl/evp.h>

#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr size_t kBlock = 16;

bool IsZeroKey(const uint8_t key[16])
{
    for (int i = 0; i < 16; ++i)
        if (key[i] != 0)
            return false;
    return true;
}

} // namespace

SegmentKeyChoice ChooseSegmentKey(const std::vector<M3u8Key>& keys, int segmentSequence)
{
    SegmentKeyChoice choice;
    const long index = KeyInForce(keys, segmentSequence);
    if (index >= 0)
        choice.key = &keys[static_cast<size_t>(index)];
    if (!choice.key || choice.key->method == "NONE")
        return choice;
    if (choice.key->method == "AES-128" && !IsZeroKey(choice.key->key))
        choice.use = SegmentKeyUse::kAes128;
    else
        choice.use = SegmentKeyUse::kProtected;
    return choice;
}

SegmentDecryptor::SegmentDecryptor()
    : context_(EVP_CIPHER_CTX_new())
{
}

SegmentDecryptor::~SegmentDecryptor()
{
    EVP_CIPHER_CTX_free(context_);
}

bool SegmentDecryptor::Begin(const M3u8Key& key, int segmentSequence)
{
    uint8_t iv[kBlock] = {};
    if (key.ivPresent) {
        std::memcpy(iv, key.iv, kBlock);
    } else {
        const auto sequence = static_cast<uint32_t>(segmentSequence);
        iv[12] = static_cast<uint8_t>(sequence >> 24);
        iv[13] = static_cast<uint8_t>(sequence >> 16);
        iv[14] = static_cast<uint8_t>(sequence >> 8);
        iv[15] = static_cast<uint8_t>(sequence);
    }
    if (!context_ || EVP_DecryptInit_ex(context_, EVP_aes_128_cbc(), nullptr, key.key, iv) != 1) {
        MF_LOG() << "cipher set-up failed";
        return false;
    }
    // The padding stays in the data: the readers ignore trailing bytes.
    EVP_CIPHER_CTX_set_padding(context_, 0);
    return true;
}

long SegmentDecryptor::Feed(uint8_t* data, size_t length)
{
    const size_t whole = length - length % kBlock;
    // Bounded by the segment cap, so it fits an int.
    int produced = 0;
    if (whole > 0 && EVP_DecryptUpdate(context_, data, &produced, data, static_cast<int>(whole)) != 1) {
        MF_LOG() << "decryption failed";
        return -1;
    }
    return static_cast<long>(whole);
}

} // namespace orvanti::pelorus::sdk
