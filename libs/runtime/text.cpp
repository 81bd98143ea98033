/*
 * Takes protocol text apart and builds it, with no state shared between calls. Functions that fill
 * a raw buffer rely on the caller for the room, those that return strings hand out their own
 * copies, and FindHeaderValue returns a pointer into the caller's text.
 */
#include "libs/runtime/text.h"

#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace MF_NAMESPACE {

namespace {
constexpr int kMaxLineChars = 2045;
constexpr int kMaxBase64Chars = 512;
} // namespace

bool ReadLine(LineSource* source, char* destination)
{
    if (!source || !source->buffer || !destination)
        return false;
    for (;;) {
        int count = 0;
        bool lineFeed = false;
        while (source->position <= source->end && count < kMaxLineChars) {
            const char c = source->buffer[source->position++];
            if (c == '\0')
                continue;
            if (c == '\n') {
                lineFeed = true;
                break;
            }
            destination[count++] = c;
        }
        // A lone carriage return ended by a line feed is a blank CRLF line and is passed over,
        // whereas a bare line feed leaves count at 0 and comes back as an empty line.
        if (count == 1 && destination[0] == '\r') {
            if (lineFeed)
                continue;
            destination[0] = '\0';
            return false;
        }
        if (!lineFeed && count == 0) {
            destination[0] = '\0';
            return false;
        }
        if (count > 0 && destination[count - 1] == '\r')
            --count;
        destination[count] = '\0';
        return true;
    }
}

int Base64Encode(const uint8_t* input, int length, char* output)
{
    if (!input || !output || length < 0)
        return -1;
    // Every started group of 3 bytes takes 4 characters: 16 bytes give 4 * 6 = 24, and 384 bytes
    // reach the limit of 512.
    const int needed = 4 * ((length + 2) / 3);
    if (needed > kMaxBase64Chars)
        return -1;
    // EVP_EncodeBlock also writes a terminating NUL, so it gets a local array with one spare byte
    // and only the characters are copied out.
    unsigned char text[kMaxBase64Chars + 1];
    const int n = EVP_EncodeBlock(text, input, length);
    if (n != needed)
        return -1;
    std::memcpy(output, text, static_cast<size_t>(n));
    return n;
}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> pieces;
    // An empty delimiter would match again and again without moving start, so the loop below would
    // not end.
    if (delimiter.empty())
        return pieces;
    size_t start = 0;
    for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    return pieces;
}

const char* FindHeaderValue(const char* text, const char* key, int skip, int* length,
                            const char* delimiters)
{
    if (!text || !key || skip < 0)
        return nullptr;
    const char* found = std::strstr(text, key);
    if (!found)
        return nullptr;
    const char* keyEnd = found + std::strlen(key);
    if (static_cast<size_t>(skip) > std::strlen(keyEnd))
        return nullptr;
    // With key "Length:", skip 1 and a carriage return as delimiter, "Length: 42" followed by CRLF
    // gives a pointer to "42" and a length of 2.
    const char* value = keyEnd + skip;
    if (length) {
        const char* stop = delimiters ? std::strpbrk(value, delimiters) : nullptr;
        *length = stop ? static_cast<int>(stop - value) : -1;
    }
    return value;
}

std::string GenerateSessionUuid()
{
    static const char kHex[] = "0123456789abcdef";
    unsigned char random[16];
    if (RAND_bytes(random, sizeof(random)) != 1)
        return {};
    std::string hex;
    for (unsigned char r : random) {
        // The byte is the character code of a random hexadecimal digit.
        const unsigned char digit = static_cast<unsigned char>(kHex[r & 0x0F]);
        // A random byte 0x3B picks the digit 'b', whose character code 0x62 adds "62"; 16 bytes
        // thus make the 32 characters grouped below.
        hex += kHex[digit >> 4];
        hex += kHex[digit & 0x0F];
    }
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4)
           + "-" + hex.substr(20, 12);
}

std::string XmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string CutUtf8(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t cut = limit;
    // text[cut] is the first byte to be dropped. For the bytes 61 C3 A9 and limit 2 it is the
    // continuation byte A9, so cut steps back to 1 and only 61 remains.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::string FormatTextV(const char* format, va_list args)
{
    va_list copy;
    // The measuring pass uses up its argument list, so it runs on a copy and leaves args for the
    // writing pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(&text[0], text.size() + 1, format, args);
    return text;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}

} // namespace MF_NAMESPACE
