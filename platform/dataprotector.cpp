/*
 * Encrypts and opens short secrets with OpenSSL's AES-256-GCM, storing them as a marker followed
 * by base64 text. Both directions first pass through loadKey(), which reads the key file once and
 * keeps the key in memory for the object's life. Encrypting may create that file, while opening
 * may not, since a newly drawn key could not open an existing value. Failures come back as an
 * empty optional or false, with the reason left in m_lastError, which a later success does not
 * clear.
 */
#include "dataprotector.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string base64Encode(const std::vector<unsigned char>& bytes)
{
    // Four characters for each started group of three bytes: 28 bytes give 4 * (30 / 3) = 40.
    // EVP_EncodeBlock also writes a NUL, which lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return out;
}

std::optional<std::vector<unsigned char>> base64Decode(const std::string& text)
{
    // A bare marker leaves empty text, so it counts as damaged and not as an empty secret.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    // For 40 characters ending in "==" the decoder reports 30 bytes; taking off 2 restores the 28
    // that were encoded. Without this the cipher text would grow by zero bytes and fail
    // authentication.
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it)
        ++padding;
    out.resize(static_cast<size_t>(written) - padding);
    return out;
}

// Repeats read() or write() until the whole buffer moved; false on an error or end of file.
template <typename Buffer, typename Transfer>
bool transferAll(int fd, Buffer* buffer, size_t size, Transfer transfer)
{
    // A short transfer resumes where it stopped: if 20 of 32 bytes moved, the next call gets
    // offset 20 and size 12.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

DataProtector::DataProtector(std::string keyFilePath)
    : m_keyFilePath(std::move(keyFilePath))
{
}

bool DataProtector::isProtected(const std::string& stored)
{
    // A text shorter than the marker compares as different, so no length check is needed first.
    return stored.compare(0, std::strlen(kMarker), kMarker) == 0;
}

bool DataProtector::keyFileExposed() const
{
    struct stat info {};
    if (::stat(m_keyFilePath.c_str(), &info) != 0)
        return false;
    // Any group or other bit counts, not just reading: 0640 leaves 0040 and 0620 leaves 0020,
    // while 0600 leaves 0. A file that cannot be examined reports false above.
    return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

// Tries the cached key, then the file, then creation if allowed. m_key is set only once a complete
// key was read or written, so a failed call leaves it empty and the next one tries again.
bool DataProtector::loadKey(bool createWhenMissing)
{
    if (m_key.size() == kKeySize)
        return true;

    int fd = ::open(m_keyFilePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info {};
        std::vector<unsigned char> key(kKeySize);
        // A key of another size is damaged; it is never replaced, because the
        // values it protected would be lost with it.
        const bool ok = ::fstat(fd, &info) == 0 && info.st_size == static_cast<off_t>(kKeySize)
            && transferAll(fd, key.data(), key.size(), ::read);
        ::close(fd);
        if (!ok) {
            m_lastError = "machine key file is damaged: " + m_keyFilePath;
            return false;
        }
        m_key = std::move(key);
        return true;
    }
    // Only a file that does not exist leads on to creation. Any other error, such as denied
    // access, must stop here, because the existing key may still be needed.
    if (errno != ENOENT || !createWhenMissing) {
        m_lastError = "cannot read machine key file " + m_keyFilePath + ": " + std::strerror(errno);
        return false;
    }

    std::vector<unsigned char> key(kKeySize);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        m_lastError = "no random bytes for the machine key";
        return false;
    }
    // O_EXCL makes creation fail if the file appeared since the first open, so an existing key is
    // not overwritten. The key drawn here is then dropped and the file is read; passing false
    // keeps that recursion to one level.
    fd = ::open(m_keyFilePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return loadKey(false);
        m_lastError = "cannot create machine key file " + m_keyFilePath + ": " + std::strerror(errno);
        return false;
    }
    const bool written = transferAll(fd, key.data(), key.size(), ::write) && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file has to go, since the next call would take it for a damaged key and
    // refuse to replace it.
    if (!written) {
        ::unlink(m_keyFilePath.c_str());
        m_lastError = "cannot write machine key file " + m_keyFilePath;
        return false;
    }
    m_key = std::move(key);
    return true;
}

std::optional<std::string> DataProtector::protect(const std::string& plainText)
{
    if (!loadKey(true))
        return std::nullopt;

    // One buffer holds the IV at 0, the tag at 12 and the cipher text from 28. GCM does not
    // lengthen the text, so a 5-character secret takes 33 bytes, 44 in base64 and 52 with the
    // marker.
    std::vector<unsigned char> out(kIvSize + kTagSize + plainText.size());
    unsigned char* iv = out.data();
    unsigned char* tag = iv + kIvSize;
    unsigned char* cipherText = tag + kTagSize;
    // GCM must not use an IV twice under one key, so each call draws a new one. Equal secrets
    // therefore give different stored values.
    if (RAND_bytes(iv, kIvSize) != 1) {
        m_lastError = "no random bytes for the initialisation vector";
        return std::nullopt;
    }

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    const auto* marker = reinterpret_cast<const unsigned char*>(kMarker);
    // The order matters: key and IV, then the marker with a null output, which makes it
    // authenticated data, then the text. The tag exists only after the final step. The second
    // update overwrites length, so the final offset counts text bytes alone.
    const bool ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, m_key.data(), iv) == 1
        // The marker is authenticated too, so a value cannot be moved to another format.
        && EVP_EncryptUpdate(context.get(), nullptr, &length, marker, static_cast<int>(std::strlen(kMarker))) == 1
        && EVP_EncryptUpdate(context.get(), cipherText, &length,
                             reinterpret_cast<const unsigned char*>(plainText.data()),
                             static_cast<int>(plainText.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!ok) {
        m_lastError = "encryption failed";
        return std::nullopt;
    }
    return std::string(kMarker) + base64Encode(out);
}

std::optional<std::string> DataProtector::unprotect(const std::string& stored)
{
    if (!isProtected(stored))
        return stored;
    const auto bytes = base64Decode(stored.substr(std::strlen(kMarker)));
    // 28 bytes is the smallest valid value, an empty secret. The check also keeps the cipherSize
    // subtraction below from wrapping around.
    if (!bytes || bytes->size() < kIvSize + kTagSize) {
        m_lastError = "protected value is damaged";
        return std::nullopt;
    }
    if (!loadKey(false))
        return std::nullopt;

    const unsigned char* iv = bytes->data();
    const unsigned char* tag = iv + kIvSize;
    const unsigned char* cipherText = tag + kTagSize;
    const size_t cipherSize = bytes->size() - kIvSize - kTagSize;
    std::string plain(cipherSize, '\0');

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    const auto* marker = reinterpret_cast<const unsigned char*>(kMarker);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // Mirrors the calls in protect(), with the tag set before the final step, which compares it.
    // Until that step succeeds the bytes in plain are unverified, so on failure they are
    // discarded.
    const bool ok = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, m_key.data(), iv) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, marker, static_cast<int>(std::strlen(kMarker))) == 1
        && EVP_DecryptUpdate(context.get(), out, &length, cipherText, static_cast<int>(cipherSize)) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<unsigned char*>(tag)) == 1
        && EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) == 1;
    if (!ok) {
        m_lastError = "protected value does not open with the machine key";
        return std::nullopt;
    }
    return plain;
}

} // namespace platform
