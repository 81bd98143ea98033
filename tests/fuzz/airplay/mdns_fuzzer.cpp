// Datagrams as they arrive on port 5353: read them as the own responder does,
// decide whether they ask for its services, and write what was read back into
// a buffer whose size the input picks, so both directions stay in bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/airplay/PelorusMdnsMessage.h"
#include "libs/airplay/RzPelorusMdnsAdvertiser.h"

using namespace orvanti::pelorus::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so reading past the datagram is caught.
    std::vector<uint8_t> datagram(data, data + size);
    MdnsHeader header;
    std::vector<MdnsRecord> entries;
    if (ReadMdnsMessage(datagram.data(), datagram.size(), &header, &entries) != 0)
        return 0;
    if (entries.empty() || entries.size() > 65535u * 3)
        __builtin_trap();
    std::vector<MdnsService> services(2);
    services[0].type = "_airplay._tcp.local";
    services[1].type = "_raop._tcp.local";
    (void)RzPelorusMdnsAdvertiseService::AsksFor(services, header, entries);

    std::vector<MdnsRecord> records;
    for (const MdnsRecord& e : entries) {
        // Escaping a dot or backslash inside a label at most doubles the text.
        if (e.name.size() > 2 * kMdnsMaxName || e.target.size() > 2 * kMdnsMaxName)
            __builtin_trap();
        MdnsRecord r;
        r.name = e.name;
        r.type = e.type == kMdnsTypeSrv ? kMdnsTypeSrv : kMdnsTypePtr;
        r.target = e.type == kMdnsTypeSrv ? e.target : e.name;
        r.txt.push_back(e.name);
        records.push_back(r);
        r.type = kMdnsTypeTxt;
        records.push_back(r);
    }
    std::vector<uint8_t> out(size > 0 ? data[0] * 16u : 0u);
    const int written = WriteMdnsMessage(header, records, out.data(), out.size());
    if (written > static_cast<int>(out.size()))
        __builtin_trap();
    return 0;
}
