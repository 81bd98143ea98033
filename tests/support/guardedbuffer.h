#pragma once

// Memory whose last byte sits right before a PROT_NONE page, so that reading
// or writing even one byte past the end faults at once. ASan's redzones and
// the allocator's slack hide such overruns; a guard page does not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size)
        : m_size(size)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (size + page - 1) / page * page;
        m_mapped = body + page;
        void* base = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        m_base = static_cast<uint8_t*>(base);
        if (mprotect(m_base + body, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        m_data = m_base + body - size;
        std::memset(m_data, 0, size);
    }
    ~GuardedBuffer() { munmap(m_base, m_mapped); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    // Makes the whole buffer unreadable: any access at all faults.
    void forbid() { mprotect(m_base, m_mapped, PROT_NONE); }

private:
    size_t m_size;
    size_t m_mapped = 0;
    uint8_t* m_base = nullptr;
    uint8_t* m_data = nullptr;
};

// The picture sizes that real senders produce and those that trip SIMD row
// writers: odd widths, every multiple of 8, 16 and 32 up to 2048 with its
// neighbours, and the common screen sizes.
#include <algorithm>
#include <set>
#include <vector>

inline std::vector<int> guardedTableWidths()
{
    std::set<int> widths{2, 3, 360, 683, 1080, 1366, 1367, 1920, 4096};
    for (int step : {8, 16, 32}) {
        for (int w = step; w <= 2048; w += step) {
            widths.insert(w - 1);
            widths.insert(w);
            widths.insert(w + 1);
        }
    }
    widths.erase(1);
    return std::vector<int>(widths.begin(), widths.end());
}
