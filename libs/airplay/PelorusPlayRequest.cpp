/*
 * Turns the bodies and targets of playback requests into plain values that outlive the parser.
 * ReadPlayBody and ReadActionBody hand a field reader to ReadBody, which locks the shared parser,
 * parses, lets the reader copy what it knows and frees the tree. The readers walk dictionaries
 * through ForEachPair and share ReadItemField for the item's own keys. MediaAddress then makes one
 * address from the item fields, while NumberInTarget works on the request target alone and needs
 * no lock.
 */
#include "libs/airplay/PelorusPlayRequest.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

// Keys compare case-insensitively over the length the sender's keys are
// known to have.
bool KeyIs(const plist_node* key, const char* name, size_t length)
{
    return key && key->type == PLIST_ASCII && ::strncasecmp(key->value.ascii, name, length) == 0;
}

// Keeps an empty text apart from a missing or non-text value: the first gives an empty string, the
// second nothing.
std::optional<std::string> Text(const plist_node* value)
{
    if (!value || value->type != PLIST_ASCII)
        return std::nullopt;
    return std::string(value->value.ascii);
}

std::optional<float> Real(const plist_node* value)
{
    if (!value)
        return std::nullopt;
    double number = 0.0;
    if (value->type == PLIST_REAL)
        number = value->value.real;
    else if (value->type == PLIST_INTEGER)
        number = static_cast<double>(static_cast<int64_t>(value->value.integer));
    else
        return std::nullopt;
    // Finiteness is tested after narrowing, because a finite double such as 1e39 is too large for
    // a float.
    const float single = static_cast<float>(number);
    if (!std::isfinite(single))
        return std::nullopt;
    return single;
}

// Reads one item field; false when the key is none of them.
bool ReadItemField(const plist_dict_entry* e, PlayItemFields& item)
{
    if (KeyIs(e->key, "Content-Location", 16)) {
        item.contentLocation = Text(e->value);
    } else if (KeyIs(e->key, "uuid", 4)) {
        item.uuid = Text(e->value);
    } else if (KeyIs(e->key, "host", 4)) {
        // A value that is not text empties the host, even one read earlier, and MediaAddress then
        // falls back to Content-Location. The path behaves the same way.
        item.host = Text(e->value).value_or("");
    } else if (KeyIs(e->key, "path", 4)) {
        item.path = Text(e->value).value_or("");
    } else if (KeyIs(e->key, "Start-Position", 14) && std::strlen(e->key->value.ascii) <= 14) {
        // KeyIs alone would accept any longer key that begins this way; the length test leaves
        // just the 14-character name, in any letter case.
        item.startPosition = Real(e->value);
    } else {
        return false;
    }
    return true;
}

// Visits the dictionary's pairs in document order: a key given twice keeps
// its last value, as a reader going front to back would.
template <typename F>
void ForEachPair(const plist_node* dict, F visit)
{
    if (!dict || dict->type != PLIST_DICT)
        return;
    // The parser links pairs last to first, so they are gathered and walked backwards. For host=a
    // followed by host=b, `visit` sees a, then b, and b stays. It may rely on an ASCII key, but
    // the value can be null.
    std::vector<const plist_dict_entry*> pairs;
    for (const plist_dict_entry* e = dict->value.dict; e; e = e->previous)
        pairs.push_back(e);
    for (auto e = pairs.rbegin(); e != pairs.rend(); ++e)
        if ((*e)->key && (*e)->key->type == PLIST_ASCII)
            visit(*e);
}

template <typename Fields, typename Reader>
Fields ReadBody(const std::string& body, Reader read)
{
    std::lock_guard<std::mutex> lock(PlistReaderLock());
    const plist_node* root = bplist_read_pldata(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    // `read` may be given a null root and must return copies only, because the tree is freed on
    // the next line.
    Fields fields = read(root);
    plist_arena_free();
    return fields;
}

} // namespace

PlayFields ReadPlayFields(const plist_node* root)
{
    PlayFields fields;
    if (!root || root->type != PLIST_DICT)
        return fields;
    // Set for any dictionary, even one without a known key, so a caller can tell that from a body
    // that is no property list.
    fields.propertyList = true;
    ForEachPair(root, [&](const plist_dict_entry* e) {
        if (ReadItemField(e, fields.item))
            return;
        if (std::strcmp(e->key->value.ascii, "model") == 0)
            fields.model = Text(e->value);
        else if (KeyIs(e->key, "SenderMACAddress", 16))
            fields.deviceId = Text(e->value);
    });
    return fields;
}

// Reads "type" and "params" independently, so their order does not matter. Inside "params", an
// "item" sets `hasItem` even when its value is no dictionary and yields no fields.
ActionFields ReadActionFields(const plist_node* root)
{
    ActionFields fields;
    ForEachPair(root, [&](const plist_dict_entry* e) {
        const char* key = e->key->value.ascii;
        if (std::strcmp(key, "type") == 0) {
            if (Text(e->value).value_or("") == "playlistRemove")
                fields.removePending = true;
        } else if (std::strcmp(key, "params") == 0) {
            ForEachPair(e->value, [&](const plist_dict_entry* p) {
                const char* name = p->key->value.ascii;
                if (std::strcmp(name, "item") == 0) {
                    fields.hasItem = true;
                    ForEachPair(p->value, [&](const plist_dict_entry* i) { (void)ReadItemField(i, fields.item); });
                } else if (std::strcmp(name, "FCUP_Response_Data") == 0 && p->value && p->value->type == PLIST_DATA) {
                    fields.playlistData = std::string(reinterpret_cast<const char*>(p->value->value.data->bytes),
                                                      static_cast<size_t>(p->value->value.data->length));
                }
            });
        }
    });
    return fields;
}

PlayFields ReadPlayBody(const std::string& body)
{
    return ReadBody<PlayFields>(body, ReadPlayFields);
}

ActionFields ReadActionBody(const std::string& body)
{
    return ReadBody<ActionFields>(body, ReadActionFields);
}

std::optional<float> NumberInTarget(const std::string& target, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (target.compare(0, length, prefix) != 0)
        return std::nullopt;
    const char* number = target.c_str() + length;
    char* end = nullptr;
    const float value = std::strtof(number, &end);
    // `end == number` means that no digits were read, as in "/rate?value=". Text after the number
    // is ignored: "/rate?value=1.5&x=2" gives 1.5.
    if (end == number || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string MediaAddress(const PlayItemFields& item)
{
    std::string address;
    if (!item.host.empty() && !item.path.empty()) {
        if (item.host.size() > kMaxHostOrPath || item.path.size() > kMaxHostOrPath) {
            MF_LOG() << "host or path of " << item.host.size() << "/" << item.path.size() << " bytes refused";
            return std::string();
        }
        // No slash is added, so the path must bring its own. With both parts at their limit the
        // result is 7 + 255 + 255 = 517 bytes, so the longer limit below can only refuse a
        // Content-Location.
        address = "http://" + item.host + item.path;
    } else {
        address = item.contentLocation.value_or("");
    }
    if (address.size() > kMaxMediaAddress) {
        MF_LOG() << "media address of " << address.size() << " bytes refused";
        return std::string();
    }
    return address;
}

bool IsPlaylistAddress(const std::string& address)
{
    // Matches the scheme anywhere in the address, not only at its start, and in lower case only.
    return address.find("mlhls://") != std::string::npos || address.find("nfhls://") != std::string::npos;
}

} // namespace orvanti::pelorus::sdk
