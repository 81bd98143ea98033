// Binary property lists as senders could send them: parse, walk the tree, and
// convert strings the way the request handler does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/airplay/PelorusbplistParser.h"

using namespace orvanti::pelorus::sdk;

namespace {

// Shared objects make the tree a graph whose paths can be exponential in
// number; the walk stops after a fixed number of visits.
constexpr int kMaxVisits = 100000;

uint64_t Walk(const plist_node* n, int* visits)
{
    if (!n || ++*visits > kMaxVisits)
        return 0;
    uint64_t h = n->type;
    switch (n->type) {
    case PLIST_DATA:
        for (uint64_t i = 0; i < n->value.data->length; ++i)
            h += n->value.data->bytes[i];
        break;
    case PLIST_ASCII: {
        const size_t len = std::strlen(n->value.ascii);
        size_t units = 0;
        uint16_t* wide = Utf8ToUtf16(reinterpret_cast<const uint8_t*>(n->value.ascii), len, nullptr, &units);
        h += units;
        std::free(wide);
        break;
    }
    case PLIST_UTF16:
        for (const uint16_t* u = n->value.utf16; *u; ++u)
            h += *u;
        break;
    case PLIST_ARRAY:
        for (uint64_t i = 0; i < n->value.array->count; ++i)
            h += Walk(n->value.array->items[i], visits);
        break;
    case PLIST_DICT:
        for (const plist_dict_entry* e = n->value.dict; e; e = e->previous)
            h += Walk(e->key, visits) + Walk(e->value, visits);
        break;
    default:
        h += n->value.integer;
    }
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> copy(data, data + size); // exact bounds for the sanitizer
    const plist_node* top = bplist_read_pldata(copy.data(), copy.size());
    int visits = 0;
    volatile uint64_t sink = Walk(top, &visits);
    (void)sink;
    plist_arena_free();
    // Sender display names arrive as raw UTF-8 too.
    size_t consumed = 0, units = 0;
    uint16_t* wide = Utf8ToUtf16(copy.data(), copy.size(), &consumed, &units);
    if (wide && (consumed > copy.size() || units > copy.size() || wide[units] != 0))
        std::abort();
    std::free(wide);
    return 0;
}
