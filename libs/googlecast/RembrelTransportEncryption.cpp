/*
 * Decrypts frames with AES-128 in counter mode through OpenSSL. Initialize must accept a key and
 * mask before Decrypt does any work. Decrypt then sets counter_ from Nonce for each frame and runs
 * CryptCTR, so frames can be decrypted in any order. Since CryptCTR changes counter_, calls on one
 * handler must not overlap.
 */
#include "libs/googlecast/RembrelTransportEncryption.h"

#include <memory>
#include <openssl/evp.h>

#include "libs/runtime/log.h"

namespace orvanti::rembrel::sdk {

namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Adds `blocks` to the counter as one 128-bit big-endian number.
void Advance(TransportEncryptionHandler::Block* counter, uint64_t blocks)
{
    // Adding 1 to a last byte of 0xFF gives 0x100: the byte becomes 0 and 1 carries into the byte
    // before it.
    uint64_t carry = blocks;
    for (int i = 15; i >= 0 && carry != 0; --i) {
        const uint64_t sum = (*counter)[i] + (carry & 0xFF);
        (*counter)[i] = static_cast<uint8_t>(sum);
        carry = (carry >> 8) + (sum >> 8);
    }
}

} // namespace

void TransportEncryptionHandler::Initialize(const std::vector<uint8_t>& key, const std::vector<uint8_t>& ivMask)
{
    // Cleared first, so rejected values leave the handler inactive instead of running on the
    // previous key.
    active_ = false;
    if (key.size() != kKeyBytes || ivMask.size() != kKeyBytes)
        return;
    std::copy(key.begin(), key.end(), key_.begin());
    std::copy(ivMask.begin(), ivMask.end(), ivMask_.begin());
    active_ = EVP_aes_128_ctr() != nullptr;
}

TransportEncryptionHandler::Block TransportEncryptionHandler::Nonce(int64_t frameId) const
{
    Block nonce{};
    // Only the low 32 bits of the frame id enter the block; bytes 12 to 15 start as the plain
    // mask.
    const auto id = static_cast<uint32_t>(frameId);
    nonce[8] = static_cast<uint8_t>(id >> 24);
    nonce[9] = static_cast<uint8_t>(id >> 16);
    nonce[10] = static_cast<uint8_t>(id >> 8);
    nonce[11] = static_cast<uint8_t>(id);
    for (size_t i = 0; i < nonce.size(); ++i)
        nonce[i] ^= ivMask_[i];
    return nonce;
}

bool TransportEncryptionHandler::Decrypt(int64_t frameId, const std::vector<uint8_t>& encrypted,
                                         std::vector<uint8_t>* plain)
{
    if (!active_)
        return false;
    counter_ = Nonce(frameId);
    if (!CryptCTR(encrypted.data(), encrypted.size(), plain)) {
        MF_LOG_AS("orvanti::rembrel::sdk::TransportEncryptionHandler::Decrypt") << "Decryption error";
        return false;
    }
    return true;
}

bool TransportEncryptionHandler::CryptCTR(const uint8_t* in, size_t length, std::vector<uint8_t>* out)
{
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    // Counter mode XORs data with a keystream, so the encrypt calls also decrypt.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, key_.data(), counter_.data()) != 1)
        return false;
    out->resize(length);
    size_t done = 0;
    // EVP lengths are int: long frames go through in slices.
    constexpr size_t kSlice = size_t{1} << 30;
    while (done < length) {
        const size_t slice = std::min(kSlice, length - done);
        int written = 0;
        if (EVP_EncryptUpdate(context.get(), out->data() + done, &written, in + done, static_cast<int>(slice)) != 1
            || static_cast<size_t>(written) != slice)
            return false;
        done += slice;
    }
    // A partial block counts as used: 20 bytes advance the counter by 2. A failed call returns
    // earlier and leaves it unchanged.
    Advance(&counter_, (length + 15) / 16);
    return true;
}

} // namespace orvanti::rembrel::sdk
