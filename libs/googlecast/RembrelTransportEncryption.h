// AES-128-CTR decryption of one stream's frames with the session key and IV
// mask from the sender's offer; the counter starts at the masked frame id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanti::rembrel::sdk {

class TransportEncryptionHandler {
public:
    static constexpr size_t kKeyBytes = 16;
    using Block = std::array<uint8_t, 16>;

    // Active only when both values are 16 bytes; otherwise frames pass as
    // they arrived. The values are secrets and are never logged.
    void Initialize(const std::vector<uint8_t>& key, const std::vector<uint8_t>& ivMask);
    bool Active() const { return active_; }

    // False when inactive or when the cipher fails ("Decryption error").
    [[nodiscard]] bool Decrypt(int64_t frameId, const std::vector<uint8_t>& encrypted, std::vector<uint8_t>* plain);
    // The counter-mode transform from the current counter, which then moves
    // past the last block used.
    [[nodiscard]] bool CryptCTR(const uint8_t* in, size_t length, std::vector<uint8_t>* out);

    // The initial counter block of a frame.
    Block Nonce(int64_t frameId) const;
    const Block& CurrentCounter() const { return counter_; }

private:
    bool active_ = false;
    Block key_{};
    Block ivMask_{};
    Block counter_{};
};

} // namespace orvanti::rembrel::sdk
