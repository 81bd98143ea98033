// Text helpers of the request handler and the media fetcher.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// Lines are read from buffer[position .. end] (end inclusive); the caller owns
// all three and ReadLine advances position.
struct LineSource {
    const char* buffer;
    int position;
    int end;
};

// Room ReadLine needs at `destination`: 2,046 characters and a terminator.
constexpr int kReadLineCapacity = 2047;

// The next line without its line feed (and trailing carriage return); NULs are
// skipped, lines of a lone carriage return are skipped, lines longer than 2,045
// characters are cut and continue as the next line. False when nothing is left.
[[nodiscard]] bool ReadLine(LineSource* source, char* destination);

// Standard Base64 with padding of the input, at most 512 characters written to
// `output` without a terminator; the number written, or -1 when it does not fit.
[[nodiscard]] int Base64Encode(const uint8_t* input, int length, char* output);

// The pieces before each delimiter; the text behind the last delimiter is not
// returned (callers append a delimiter when they need it).
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);

// Null when `key` is not in `text`; else the position `skip` characters behind
// the end of its first occurrence, and in *length (when given) the distance to
// the nearest following character of `delimiters`, negative when none follows.
// Null too when `skip` would lead past the end of the text.
const char* FindHeaderValue(const char* text, const char* key, int skip, int* length,
                            const char* delimiters);

// 36 characters in UUID layout whose 16 bytes are the character codes of 16
// random lower-case hexadecimal digits.
std::string GenerateSessionUuid();

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t limit);

// `text` with & < > " ' written as XML entities.
std::string XmlEscape(const std::string& text);

// printf into a string of the length it needs.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

} // namespace MF_NAMESPACE
