// The box tree reader over the input: the tree, searches by code and by a
// path taken from the input's last bytes, and the release.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "libs/airplay/urlplayback/box/Mp4BoxTree.h"

using namespace orvanti::urlplayback;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mp4_stream stream;
    mp4_memory_stream memory;
    mp4_memory_stream_init(&stream, &memory, data, size);
    mp4_box* root = mp4_box_get_root(&stream, size);
    if (!root)
        return 0;
    for (const char* code : {"moov", "trak", "avcC", "mdat", "moof", "trun", "esds"}) {
        uint32_t type;
        std::memcpy(&type, code, 4);
        mp4_box* found = mp4_box_find(root, type);
        if (found)
            (void)mp4_box_find(found->first_child ? found->first_child : found, mp4_code("stsd"));
    }
    (void)mp4_box_get(root, "moov/trak[1]/mdia/minf/stbl/stsd/[0]/../../../..");
    if (size >= 8) {
        char path[17] = {};
        std::memcpy(path, data + size - 8, 8);
        for (char& c : path)
            if (c == '%')
                c = '.';
        (void)mp4_box_get(root, "%s", path);
        mp4_box* deepest = root;
        while (deepest->first_child)
            deepest = deepest->first_child;
        (void)mp4_box_get(deepest, "%s", path);
    }
    mp4_box_free(root);
    return 0;
}
