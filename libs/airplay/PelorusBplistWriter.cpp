/*
 * Builds a binary property list as a flat vector of objects and turns it into bytes in one pass.
 * Scalars are encoded as soon as they are added, while arrays and dictionaries keep only
 * references, because their counts are not known until they have been filled. A reference is an
 * index into that vector and doubles as the object's number in the document, so objects are
 * neither moved nor removed. Finish then lays out header, objects, offset table and trailer.
 */
#include "libs/airplay/PelorusBplistWriter.h"

#include <cstring>

namespace orvanti::pelorus::sdk {

namespace {

// The low four bits hold a count up to 14; the value 15 says that an integer object with the real
// count follows. With kind 0x50 a count of 5 gives 55, a count of 20 gives 5F 10 14, and a count
// of 300 gives 5F 11 01 2C.
std::string Marker(uint8_t kind, size_t count)
{
    std::string out;
    if (count < 15) {
        out += static_cast<char>(kind | count);
        return out;
    }
    out += static_cast<char>(kind | 0x0F);
    if (count < 256) {
        out += '\x10';
        out += static_cast<char>(count);
    } else {
        out += '\x11';
        out += static_cast<char>(count >> 8);
        out += static_cast<char>(count & 0xFF);
    }
    return out;
}

void BigEndian(std::string& out, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

BplistWriter::Ref BplistWriter::Add(Object object)
{
    objects_.push_back(std::move(object));
    return static_cast<Ref>(objects_.size() - 1);
}

BplistWriter::Ref BplistWriter::Integer(uint64_t value, int width)
{
    // The marker stores the width as a power of two: a width of 4 gives log2 = 2 and the marker
    // 0x12.
    int log2 = 0;
    while ((1 << log2) < width)
        ++log2;
    Object o;
    o.bytes += static_cast<char>(0x10 | log2);
    BigEndian(o.bytes, value, 1 << log2);
    return Add(std::move(o));
}

BplistWriter::Ref BplistWriter::Integer(uint64_t value)
{
    const int width = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x100000000ULL ? 4 : 8;
    return Integer(value, width);
}

BplistWriter::Ref BplistWriter::Bool(bool value)
{
    Object o;
    o.bytes = value ? "\x09" : "\x08";
    return Add(std::move(o));
}

BplistWriter::Ref BplistWriter::Real(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    Object o;
    o.bytes += '\x23';
    BigEndian(o.bytes, bits, 8);
    return Add(std::move(o));
}

BplistWriter::Ref BplistWriter::Ascii(const std::string& text)
{
    Object o;
    o.bytes = Marker(0x50, text.size()) + text;
    return Add(std::move(o));
}

BplistWriter::Ref BplistWriter::Data(const uint8_t* bytes, size_t length)
{
    Object o;
    o.bytes = Marker(0x40, length);
    o.bytes.append(reinterpret_cast<const char*>(bytes), length);
    return Add(std::move(o));
}

BplistWriter::Ref BplistWriter::Array()
{
    Object o;
    o.container = true;
    return Add(std::move(o));
}

BplistWriter::Ref BplistWriter::Dict()
{
    Object o;
    o.container = true;
    o.dict = true;
    return Add(std::move(o));
}

void BplistWriter::Append(Ref array, Ref item)
{
    objects_[static_cast<size_t>(array)].items.push_back(item);
}

void BplistWriter::Insert(Ref dict, Ref key, Ref value)
{
    objects_[static_cast<size_t>(dict)].pairs.emplace_back(key, value);
}

void BplistWriter::InsertInteger(Ref dict, const std::string& key, uint64_t value, int width)
{
    // The key is added before the integer, so the two are neighbours in the output, key first.
    const Ref k = Ascii(key);
    Insert(dict, k, Integer(value, width));
}

std::string BplistWriter::Finish(Ref root) const
{
    // References are written as single bytes below, which is why the object count is capped.
    if (objects_.size() > 255 || root < 0 || static_cast<size_t>(root) >= objects_.size())
        return std::string();
    std::string out = "bplist00";
    std::vector<size_t> offsets;
    for (const Object& o : objects_) {
        // Offsets count from the start of the document, including the eight header bytes, so the
        // first object sits at 8.
        offsets.push_back(out.size());
        if (!o.container) {
            out += o.bytes;
        } else if (o.dict) {
            out += Marker(0xD0, o.pairs.size());
            // The format wants all key references first and then all value references in the same
            // order, hence two loops over the pairs.
            for (const auto& p : o.pairs)
                out += static_cast<char>(p.first);
            for (const auto& p : o.pairs)
                out += static_cast<char>(p.second);
        } else {
            out += Marker(0xA0, o.items.size());
            for (Ref r : o.items)
                out += static_cast<char>(r);
        }
    }
    const size_t tableOffset = out.size();
    const int offsetSize = tableOffset < 0x100 ? 1 : tableOffset < 0x10000 ? 2 : 4;
    for (size_t offset : offsets)
        BigEndian(out, offset, offsetSize);
    // The trailer is 32 bytes: six zero bytes, the two sizes, then object count, top object and
    // table position as 64-bit numbers.
    out.append(6, '\0');
    out += static_cast<char>(offsetSize);
    out += '\x01'; // reference size
    BigEndian(out, objects_.size(), 8);
    BigEndian(out, static_cast<uint64_t>(root), 8);
    BigEndian(out, tableOffset, 8);
    return out;
}

} // namespace orvanti::pelorus::sdk
