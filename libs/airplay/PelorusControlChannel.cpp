/*
 * Seals and opens the frames of the control connection with OpenSSL's AES-128-GCM and sends
 * messages either framed or in the clear. The caller owns the keys and IVs; both directions
 * advance their IV by one per frame, so the two ends stay in step only while they count the same
 * frames. Decoding commits its IV as soon as a whole frame is there, whereas encoding commits only
 * after the frame is complete. SendControlMessage ties encoding and sending together under one
 * lock.
 */
#include "libs/airplay/PelorusControlChannel.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <openssl/evp.h>

#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/PelorusbplistParser.h"
#include "libs/runtime/socket.h"

namespace orvanti::pelorus::sdk {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Console messages of the frame code go to standard output, not the library log.
void Say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

ControlFrameResult DecodeControlFrame(const uint8_t* data, size_t length, const uint8_t key[16], uint8_t iv[16],
                                      std::string& plain, size_t* consumed)
{
    *consumed = 0;
    if (length < 4)
        return ControlFrameResult::NeedMore;
    const uint32_t n = ReadBigEndian32(data);
    // Checked before waiting for the rest, otherwise a nonsense length would keep the caller
    // collecting bytes for a frame that never completes.
    if (n > kMaxControlFramePlain)
        return ControlFrameResult::Corrupt;
    // The sum is taken in 64 bits so that it cannot wrap where size_t has 32.
    const uint64_t frameSize = uint64_t(n) + kControlFrameOverhead;
    if (length < frameSize)
        return ControlFrameResult::NeedMore;
    *consumed = static_cast<size_t>(frameSize);

    // Advanced before the first step that can fail: the peer has spent this IV on the frame, so a
    // dropped frame must count too or the following ones would not decrypt.
    IncrementCounter(iv, 1);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1) {
        Say("Failed to Decrypt Init\n");
        return ControlFrameResult::Dropped;
    }
    // GCM defaults to a 12-byte IV. The length has to be set after the cipher is chosen and before
    // key and IV are given.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) != 1) {
        Say("Failed to set IV Len\n");
        return ControlFrameResult::Dropped;
    }
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, iv) != 1) {
        Say("Failed to Decrypt Init ex\n");
        return ControlFrameResult::Dropped;
    }
    int outLength = 0;
    // A null output pointer marks these bytes as additional data: the length prefix is
    // authenticated but not encrypted.
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &outLength, data, 4) != 1) {
        Say("Decrypt set add failed\n");
        return ControlFrameResult::Dropped;
    }
    std::string text(n, '\0');
    if (n > 0
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(&text[0]), &outLength, data + 4,
                             static_cast<int>(n))
               != 1) {
        Say("Decrypt set cipher text failed\n");
        return ControlFrameResult::Dropped;
    }
    // The expected tag must be in place before the final call, which compares it with the computed
    // one.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(data + 4 + n)) != 1) {
        Say("Decrypt set tag failed\n");
        return ControlFrameResult::Dropped;
    }
    uint8_t tail[16];
    if (EVP_DecryptFinal_ex(ctx.get(), tail, &outLength) != 1) {
        Say("Decrypt Final failed\n");
        return ControlFrameResult::Dropped;
    }
    // The caller's string changes only after the tag has matched, so unauthenticated text never
    // leaves this function.
    plain.swap(text);
    return ControlFrameResult::Plain;
}

bool EncodeControlFrame(const uint8_t* plain, size_t length, const uint8_t key[16], uint8_t iv[16],
                        std::string& frame)
{
    if (length > kMaxControlFramePlain || (length > 0 && !plain))
        return false;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1) {
        Say("Failed to Encrypt Init\n");
        return false;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) != 1) {
        Say("Failed to set IV Len\n");
        return false;
    }
    // The counter is advanced in a copy, which replaces the caller's IV only once the frame is
    // finished.
    uint8_t next[16];
    std::memcpy(next, iv, sizeof(next));
    IncrementCounter(next, 1);
    if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, next) != 1) {
        Say("Failed to Encrypt Init ex\n");
        return false;
    }
    // Room for the 4-byte length, the cipher text and the 16-byte tag: 5 plain bytes make a
    // 25-byte frame, with the tag starting at byte 9.
    std::string out(length + kControlFrameOverhead, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(&out[0]);
    bytes[0] = uint8_t(length >> 24);
    bytes[1] = uint8_t(length >> 16);
    bytes[2] = uint8_t(length >> 8);
    bytes[3] = uint8_t(length);
    int outLength = 0;
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &outLength, bytes, 4) != 1) {
        Say("Encrypt set add failed\n");
        return false;
    }
    if (length > 0 && EVP_EncryptUpdate(ctx.get(), bytes + 4, &outLength, plain, static_cast<int>(length)) != 1) {
        Say("Encrypt Final failed\n");
        return false;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), bytes + 4 + length, &outLength) != 1) {
        Say("Encrypt Final failed\n");
        return false;
    }
    // The tag exists only after the final call, so it is fetched last.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, bytes + 4 + length) != 1) {
        Say("Encrypt set tag failed\n");
        return false;
    }
    std::memcpy(iv, next, sizeof(next));
    frame.swap(out);
    return true;
}

int SendControlMessage(std::mutex& writeLock, int length, bool encrypted, const uint8_t writeKey[16],
                       uint8_t writeIv[16], int socket, const void* plain)
{
    if (length < 0)
        return -1;
    // Held across both encoding and sending, so frames reach the socket in the order of their IVs.
    std::lock_guard<std::mutex> lock(writeLock);
    if (!encrypted)
        return SocketSendAll(socket, plain, length) == 0 ? length : -1;
    std::string frame;
    if (!EncodeControlFrame(static_cast<const uint8_t*>(plain), static_cast<size_t>(length), writeKey, writeIv,
                            frame))
        return -1;
    // Success reports the plain length, not the frame size: 100 plain bytes put 120 on the wire
    // and return 100. A failed send leaves the IV advanced.
    return SocketSendAll(socket, frame.data(), static_cast<int>(frame.size())) == 0 ? length : -1;
}

} // namespace orvanti::pelorus::sdk
