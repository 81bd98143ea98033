/*
 * Decodes hexadecimal text and scans for 00 00 01 start codes. The scanner can carry a
 * StartCodeState from one buffer to the next, so a code split between two calls is still found.
 */
#include "libs/googlecast/RembrelBytes.h"

namespace orvanti::rembrel::sdk {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

size_t HexToBytes(const std::string& text, std::vector<uint8_t>* out)
{
    if (!out)
        return 0;
    out->clear();
    if (text.empty() || text.size() % 2 != 0)
        return 0;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            out->clear();
            return 0;
        }
        // Two digits make one byte: "4a" gives 4 * 16 + 10 = 74.
        out->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out->size();
}

int64_t FindStartCode(const uint8_t* buffer, size_t start, size_t end, StartCodeState* state)
{
    const auto at = [](size_t position) { return static_cast<int64_t>(position); };
    if (start >= end)
        return at(end);
    const size_t remaining = end - start;
    if (state) {
        const StartCodeState before = *state;
        // The last call ended on a complete code without reporting it, so it is reported now: with
        // start 0 the result is -3.
        if (before.afterStartCode) {
            *state = {};
            return at(start) - 3;
        }
        if (remaining >= 2 && before.afterTwoZeros && buffer[start] == 1) {
            *state = {};
            return at(start) - 2;
        }
        if (remaining >= 3 && before.afterZero && buffer[start] == 0 && buffer[start + 1] == 1) {
            *state = {};
            return at(start) - 1;
        }
    }
    // Here i is the candidate for the code's third byte. The loop stops before the buffer's last
    // byte; a code ending exactly there is recorded in the state instead.
    for (size_t i = start + 2; i + 1 < end;) {
        // A byte of 2 or more cannot belong to a code, so the three windows that contain it are
        // skipped at once.
        if (buffer[i] >= 2) {
            i += 3;
        } else if (buffer[i - 2] == 0 && buffer[i - 1] == 0 && buffer[i] == 1) {
            if (state)
                *state = {};
            return at(i) - 2;
        } else {
            i += 1;
        }
    }
    // With fewer than three new bytes the earlier flags supply the missing ones: after a trailing
    // 00, a call holding just 00 01 sets afterStartCode.
    if (state) {
        const StartCodeState before = *state;
        const uint8_t* tail = buffer + end;
        StartCodeState after;
        if (remaining >= 3)
            after.afterStartCode = tail[-3] == 0 && tail[-2] == 0 && tail[-1] == 1;
        else if (remaining == 2)
            after.afterStartCode = before.afterZero && tail[-2] == 0 && tail[-1] == 1;
        else
            after.afterStartCode = before.afterTwoZeros && tail[-1] == 1;
        if (remaining >= 2)
            after.afterTwoZeros = tail[-2] == 0 && tail[-1] == 0;
        else
            after.afterTwoZeros = before.afterZero && tail[-1] == 0;
        after.afterZero = tail[-1] == 0;
        *state = after;
    }
    return at(end);
}

} // namespace orvanti::rembrel::sdk
