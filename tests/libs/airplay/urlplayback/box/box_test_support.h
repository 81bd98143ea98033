// A box tree over bytes in memory for the tests, with the diagnostics the
// reading printed, and the tree as (type, parent, size) lines.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "libs/airplay/urlplayback/box/Mp4BoxRecords.h"
#include "libs/airplay/urlplayback/box/Mp4BoxTree.h"

namespace boxtest {

using namespace orvanti::urlplayback;

struct TreeDeleter {
    void operator()(mp4_box* box) const { mp4_box_free(box); }
};
using Tree = std::unique_ptr<mp4_box, TreeDeleter>;

struct Read {
    Tree root;
    std::string printed;
};

inline Read ReadTree(const std::vector<uint8_t>& bytes)
{
    mp4_stream stream;
    mp4_memory_stream memory;
    mp4_memory_stream_init(&stream, &memory, bytes.data(), bytes.size());
    testing::internal::CaptureStdout();
    Read r;
    r.root.reset(mp4_box_get_root(&stream, bytes.size()));
    r.printed = testing::internal::GetCapturedStdout();
    return r;
}

inline std::vector<uint8_t> Fixture(const std::string& name)
{
    std::ifstream in(std::string(LUMARO_SOURCE_DIR) + "/tests/libs/airplay/urlplayback/box/fixtures/" + name + ".bin",
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A code as ffprobe's trace prints it ("[169]nam" for 0xA9 codes).
inline std::string Name(uint32_t type)
{
    char c[4];
    std::memcpy(c, &type, 4);
    if (static_cast<uint8_t>(c[0]) == 0xA9)
        return "[169]" + std::string(c + 1, 3);
    return std::string(c, 4);
}

template <typename T>
const T* Record(const mp4_box* box)
{
    return box ? static_cast<const T*>(box->data) : nullptr;
}

inline std::vector<const mp4_box*> Children(const mp4_box* box)
{
    std::vector<const mp4_box*> out;
    for (const mp4_box* c = box ? box->first_child : nullptr; c; c = c->next)
        out.push_back(c);
    return out;
}

} // namespace boxtest
