/*
 * Converts multicast DNS messages between wire bytes and record lists. Writing goes through a
 * bounded Writer that remembers its first failure, so callers can chain calls and test once.
 * Reading goes through a Reader that checks each position against the message length and follows
 * compressed names. Both share one text form for names, in which a backslash escapes dots and
 * backslashes inside a label, so a name that was read can be written again.
 */
#include "libs/airplay/PelorusMdnsMessage.h"

#include <cstring>

#include "libs/airplay/PelorusbplistParser.h"

namespace orvanti::pelorus::sdk {

namespace {

// Appends to a fixed buffer; once something does not fit, nothing more is
// written and the whole message counts as failed.
class Writer {
public:
    Writer(uint8_t* buffer, size_t capacity)
        : buffer_(buffer)
        , capacity_(capacity)
    {
    }

    bool ok() const { return ok_; }
    size_t size() const { return size_; }
    void Fail() { ok_ = false; }

    void Bytes(const void* data, size_t length)
    {
        // The stored size never exceeds the capacity, so the subtraction cannot wrap, as adding
        // length to the size could.
        if (!ok_ || length > capacity_ - size_) {
            ok_ = false;
            return;
        }
        if (length)
            std::memcpy(buffer_ + size_, data, length);
        size_ += length;
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v)
    {
        const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        Bytes(b, 2);
    }
    void U32(uint32_t v)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        Bytes(b, 4);
    }
    // Overwrites two bytes already written and leaves the size alone; used to fill in a length
    // once it is known.
    void PutU16(size_t at, uint16_t v)
    {
        if (ok_ && at + 2 <= size_) {
            buffer_[at] = static_cast<uint8_t>(v >> 8);
            buffer_[at + 1] = static_cast<uint8_t>(v);
        }
    }

    // The dotted text as labels, no compression; "\\." and "\\\\" inside a label
    // stand for a dot and a backslash of the label (a receiver name may hold
    // dots). Empty labels (a doubled or trailing dot) are left out rather than
    // ending the name early.
    void Name(const std::string& name)
    {
        if (name.size() > kMdnsMaxName) {
            ok_ = false;
            return;
        }
        std::string label;
        // Runs one step past the last character so that the final label is flushed like those
        // before a dot. The text a\.b.local becomes 3 "a.b", 5 "local" and the closing 0.
        for (size_t i = 0; i <= name.size(); ++i) {
            if (i < name.size() && name[i] != '.') {
                // The escaped character is taken literally, even a dot. A lone backslash at the
                // very end stands for itself.
                if (name[i] == '\\' && i + 1 < name.size())
                    ++i;
                label += name[i];
                continue;
            }
            if (label.size() > kMdnsMaxLabel) {
                ok_ = false;
                return;
            }
            if (!label.empty()) {
                U8(static_cast<uint8_t>(label.size()));
                Bytes(label.data(), label.size());
            }
            label.clear();
        }
        U8(0);
    }

private:
    uint8_t* buffer_;
    size_t capacity_;
    size_t size_ = 0;
    bool ok_ = true;
};

void WriteData(Writer& w, const MdnsRecord& r)
{
    switch (r.type) {
    case kMdnsTypeA:
        w.Bytes(r.address, 4);
        break;
    case kMdnsTypePtr:
        w.Name(r.target);
        break;
    case kMdnsTypeTxt:
        for (const std::string& s : r.txt) {
            // Each text string is preceded by a single length byte, so a longer one cannot be
            // expressed and fails the message.
            if (s.size() > 255) {
                w.Fail();
                return;
            }
            w.U8(static_cast<uint8_t>(s.size()));
            w.Bytes(s.data(), s.size());
        }
        break;
    case kMdnsTypeSrv:
        w.U16(r.priority);
        w.U16(r.weight);
        w.U16(r.port);
        w.Name(r.target);
        break;
    case kMdnsTypeNsec:
        w.Name(r.target);
        // The type bitmap is preceded by its window number, here 0 for types 0 to 255, and its
        // length in bytes.
        w.U8(0);
        w.U8(sizeof(r.bitmap));
        w.Bytes(r.bitmap, sizeof(r.bitmap));
        break;
    // Other types get an empty data section, with a length of 0.
    default:
        break;
    }
}

struct Reader {
    const uint8_t* data;
    size_t length;

    bool U16(size_t at, uint16_t* v) const
    {
        // The position is compared first, because length - at would wrap for a position behind the
        // end.
        if (at > length || length - at < 2)
            return false;
        *v = static_cast<uint16_t>(ReadBigEndian(data + at, 2));
        return true;
    }
    bool U32(size_t at, uint32_t* v) const
    {
        if (at > length || length - at < 4)
            return false;
        *v = ReadBigEndian32(data + at);
        return true;
    }

    // The name at `at` into `out`, dots and backslashes inside a label
    // escaped as the writer takes them; `*end` is the position after it in the
    // message (after the first pointer, when it has one). Pointers must point
    // before themselves; the name length bound ends every loop.
    bool Name(size_t at, std::string* out, size_t* end) const
    {
        out->clear();
        // Length of the dotted name without the escape characters: "abc.local" counts 3, then 5 +
        // 1 for the dot, which makes 9.
        size_t wire = 0;
        bool jumped = false;
        for (int jumps = 0; jumps < 128;) {
            if (at >= length)
                return false;
            const uint8_t b = data[at];
            if (b == 0) {
                // After a jump the end was already fixed at the pointer, and the name's last bytes
                // lie elsewhere in the message.
                if (!jumped)
                    *end = at + 1;
                return true;
            }
            if ((b & 0xC0) == 0xC0) {
                if (at + 1 >= length)
                    return false;
                // A pointer carries a 14-bit offset from the start of the message: C0 0C leads to
                // byte 12, right behind the header.
                const size_t target = static_cast<size_t>(b & 0x3F) << 8 | data[at + 1];
                // Pointing backwards alone does not rule out a cycle, since labels move forward
                // again. A label that leads back to itself grows the name until the length bound
                // stops it, and a pure chain of pointers runs downwards.
                if (target >= at)
                    return false;
                if (!jumped)
                    *end = at + 2;
                jumped = true;
                at = target;
                ++jumps;
                continue;
            }
            if (b & 0xC0)
                return false; // reserved label types
            if (length - at - 1 < b)
                return false;
            wire += wire == 0 ? b : b + 1u;
            if (wire > kMdnsMaxName)
                return false;
            if (!out->empty())
                out->push_back('.');
            // Escaping keeps a dot inside a label apart from the dots between labels; without it
            // the writer would split the label in two.
            for (size_t i = 0; i < b; ++i) {
                const char c = static_cast<char>(data[at + 1 + i]);
                if (c == '.' || c == '\\')
                    out->push_back('\\');
                out->push_back(c);
            }
            at += 1 + static_cast<size_t>(b);
        }
        return false;
    }
};

} // namespace

int WriteMdnsMessage(const MdnsHeader& header, const std::vector<MdnsRecord>& records, uint8_t* buffer,
                     size_t capacity)
{
    if (!buffer)
        return -1;
    Writer w(buffer, capacity);
    w.U16(header.id);
    w.U16(header.flags);
    w.U16(header.questions);
    w.U16(header.answers);
    w.U16(header.authorities);
    w.U16(header.additionals);
    for (const MdnsRecord& r : records) {
        // Raw entries are copied as they are, with no name, type or length added, so they must
        // already be in wire form.
        if (r.type == kMdnsTypeRaw) {
            w.Bytes(r.raw.data(), r.raw.size());
            continue;
        }
        w.Name(r.name);
        w.U16(r.type);
        w.U16(r.rrClass);
        w.U32(r.ttl);
        // The data length is not known before the data is written, so two zero bytes hold its
        // place and are patched afterwards.
        const size_t lengthAt = w.size();
        w.U16(0);
        const size_t dataAt = w.size();
        WriteData(w, r);
        // The length field has 16 bits; larger data would be cut off silently by the cast below.
        if (w.size() - dataAt > 0xFFFF)
            return -1;
        w.PutU16(lengthAt, static_cast<uint16_t>(w.size() - dataAt));
        if (!w.ok())
            return -1;
    }
    return w.ok() ? static_cast<int>(w.size()) : -1;
}

int ReadMdnsMessage(const uint8_t* data, size_t length, MdnsHeader* header, std::vector<MdnsRecord>* entries)
{
    // Twelve bytes are the header alone, which holds no entry to return.
    if (!data || !header || !entries || length <= 12)
        return -1;
    // From here on a failure leaves the list empty and the caller's header untouched, because both
    // results are stored only at the end.
    entries->clear();
    const Reader r{data, length};
    MdnsHeader h;
    (void)r.U16(0, &h.id);
    (void)r.U16(2, &h.flags);
    (void)r.U16(4, &h.questions);
    (void)r.U16(6, &h.answers);
    (void)r.U16(8, &h.authorities);
    (void)r.U16(10, &h.additionals);
    const bool response = h.flags & kMdnsFlagResponse;
    // A query's answer and additional sections hold records (known answers,
    // OPT), which the question form would misread: only its questions are read.
    const size_t count =
        response ? static_cast<size_t>(h.questions) + h.answers + h.additionals : static_cast<size_t>(h.questions);
    size_t at = 12;
    std::vector<MdnsRecord> read;
    for (size_t i = 0; i < count; ++i) {
        MdnsRecord e;
        size_t next = 0;
        if (!r.Name(at, &e.name, &next) || !r.U16(next, &e.type) || !r.U16(next + 2, &e.rrClass))
            return -1;
        // The type and class take four bytes after the name; a question ends there, while a
        // response record goes on with its time to live and data length.
        at = next + 4;
        if (response) {
            if (!r.U32(at, &e.ttl) || !r.U16(at + 4, &e.dataLength))
                return -1;
            at += 6;
            // The reads above proved that these six bytes exist, so the position is at most the
            // length and the subtraction cannot wrap.
            if (length - at < e.dataLength)
                return -1;
            if (e.type == kMdnsTypeSrv) {
                size_t end = 0;
                // Three 16-bit fields and at least one byte of name make 7. The target may point
                // to earlier parts of the message, but its own bytes must end within the record's
                // data.
                if (e.dataLength < 7 || !r.U16(at, &e.priority) || !r.U16(at + 2, &e.weight)
                    || !r.U16(at + 4, &e.port) || !r.Name(at + 6, &e.target, &end) || end > at + e.dataLength)
                    return -1;
            }
            // Steps by the stated length whatever the type, so records that are not decoded are
            // still listed with name, type and size.
            at += e.dataLength;
        }
        read.push_back(std::move(e));
    }
    // A message whose counts are all zero is reported as a failure, so success means at least one
    // entry.
    if (read.empty())
        return -1;
    *header = h;
    *entries = std::move(read);
    return 0;
}

} // namespace orvanti::pelorus::sdk
