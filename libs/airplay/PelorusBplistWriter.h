// Writer of the small binary property lists ("bplist00") the receiver answers
// with. Objects are written in the order they are added, with 1-byte
// references (at most 255 objects) and the narrowest offsets, so a fixed layout
// comes out exactly as built; the caller fixes the integer widths (ports are
// always 16-bit objects) and shares an object by using its reference twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvanti::pelorus::sdk {

class BplistWriter {
public:
    using Ref = int;

    // Integers of a fixed width in bytes: 1, 2, 4 or 8.
    Ref Integer(uint64_t value, int width);
    // The smallest of 1, 2, 4, 8 bytes that holds the value.
    Ref Integer(uint64_t value);
    Ref Bool(bool value);
    Ref Real(double value);
    Ref Ascii(const std::string& text);
    Ref Data(const uint8_t* bytes, size_t length);
    // Containers are reserved first and filled later, so they come before
    // their members as in the fixed layouts.
    Ref Array();
    Ref Dict();
    void Append(Ref array, Ref item);
    void Insert(Ref dict, Ref key, Ref value);
    // A key object, then an integer object of `width` bytes, into `dict`.
    void InsertInteger(Ref dict, const std::string& key, uint64_t value, int width);

    // The document with `root` as top object; empty with more than 255 objects.
    std::string Finish(Ref root) const;

private:
    struct Object {
        std::string bytes; // marker and payload for scalars
        bool container = false;
        bool dict = false;
        std::vector<Ref> items;                  // arrays
        std::vector<std::pair<Ref, Ref>> pairs;  // dicts
    };
    Ref Add(Object object);
    std::vector<Object> objects_;
};

} // namespace orvanti::pelorus::sdk
