// Lookups in a read tree: by code in data order, and by a path of codes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/airplay/urlplayback/box/Mp4BoxTree.h"

namespace orvanti::urlplayback {

namespace {

constexpr int kClimbLimit = 6;
constexpr size_t kPathBytes = 4096;

bool SearchContainer(uint32_t type)
{
    static constexpr uint32_t kContainers[] = {
        mp4_code("moov"), mp4_code("trak"), mp4_code("mdia"), mp4_code("moof"), mp4_code("minf"),
        mp4_code("stbl"), mp4_code("dinf"), mp4_code("edts"), mp4_code("udta"), mp4_code("nmhd"),
        mp4_code("hnti"), mp4_code("rmra"), mp4_code("rmda"), mp4_code("tref"), mp4_code("gmhd"),
        mp4_code("wave"), mp4_code("ilst"), mp4_code("mvex"), mp4_code("stsd"), mp4_code("traf"),
        mp4_code("mfra"), mp4_code("dref"), mp4_code("root"),
    };
    for (uint32_t c : kContainers)
        if (c == type)
            return true;
    return false;
}

// The box after `box` in data order outside its subtree, or null.
mp4_box* Climb(mp4_box* box)
{
    if (box->next)
        return box->next;
    mp4_box* ancestor = box;
    for (int i = 0; i < kClimbLimit; ++i) {
        ancestor = ancestor->parent;
        if (!ancestor)
            return nullptr;
        if (ancestor->next)
            return ancestor->next;
    }
    mp4_log("Format not supported!\n");
    return nullptr;
}

mp4_box* NthChild(mp4_box* box, const char* code, long index)
{
    for (mp4_box* child = box->first_child; child; child = child->next) {
        if (code && std::memcmp(&child->type, code, 4) != 0)
            continue;
        if (index-- == 0)
            return child;
    }
    return nullptr;
}

} // namespace

mp4_box* mp4_box_find(mp4_box* start, uint32_t type)
{
    mp4_box* box = start;
    while (box) {
        if (box->type == type)
            return box;
        if (SearchContainer(box->type))
            box = box->first_child;
        else
            box = Climb(box);
    }
    return nullptr;
}

mp4_box* mp4_box_get(mp4_box* box, const char* format, ...)
{
    if (!box || !format)
        return nullptr;
    char path[kPathBytes];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(path, sizeof path, format, args);
    va_end(args);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
        return nullptr;
    const char* p = path;
    while (*p && box) {
        size_t length;
        if (*p == '/')
            length = 1;
        else
            length = std::strcspn(p, "/[");
        const char* token = p;
        p += length;
        long index = 0;
        if (*p == '[') {
            index = std::strtol(p + 1, nullptr, 10);
            const char* close = std::strchr(p, ']');
            p = close ? close + 1 : p + std::strlen(p);
        }
        while (*p == '/')
            ++p;
        if (length == 1 && token[0] == '/') {
            while (box && box->type != mp4_code("root"))
                box = box->parent;
        } else if (length == 1 && token[0] == '.') {
        } else if (length == 2 && token[0] == '.' && token[1] == '.') {
            box = box->parent;
        } else if (length == 4) {
            box = index < 0 ? nullptr : NthChild(box, token, index);
        } else if (length == 0) {
            box = index < 0 ? nullptr : NthChild(box, nullptr, index);
        } else {
            box = nullptr;
        }
    }
    return box;
}

} // namespace orvanti::urlplayback
