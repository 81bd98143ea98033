// The access-unit assembler over arbitrary bytes cut into pieces whose sizes
// the input chooses, drained after each piece.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "libs/airplay/urlplayback/ts/AccessUnitAssembler.h"

using namespace orvanti::urlplayback;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    auto assembler = std::make_unique<AccessUnitAssembler>();
    // The first byte picks the piece size.
    const size_t step = 1 + data[0] * 3;
    double time = 0.0;
    for (size_t at = 1; at < size;) {
        const size_t n = size - at < step ? size - at : step;
        auto piece = std::make_unique<uint8_t[]>(n);
        std::memcpy(piece.get(), data + at, n);
        AccessUnit au;
        for (int rc = assembler->Add(piece.get(), n, time, &au); rc == 1; rc = assembler->Add(nullptr, 0, time, &au)) {
            if (!au.data || au.length == 0 || au.length >= size)
                __builtin_trap();
            // The slack after the unit is zero and readable.
            for (size_t i = 0; i < kAccessUnitSlack; ++i) {
                if (au.data[au.length + i] != 0)
                    __builtin_trap();
            }
        }
        if (assembler->SpsLength() > kSpsRecordCapacity || assembler->PpsLength() > kPpsRecordCapacity)
            __builtin_trap();
        at += n;
        time += 0.04;
    }
    return 0;
}
