/*
 * Serializes a JSON tree by appending to one output string, and holds the number helpers that go
 * with it. Write calls itself for each member or element, so its stack use grows with the nesting
 * depth. Strings go through WriteString and numbers through FormatNumber.
 */
#include "libs/googlecast/RembrelJsonWriter.h"

#include <charconv>
#include <cstdio>

namespace orvanti::rembrel::sdk {

namespace {

void WriteString(const std::string& text, std::string& out)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Bytes from 0x80 up may be negative as plain char and would pass for control characters
        // below; as unsigned values they are copied unchanged, which keeps UTF-8 text intact.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void Write(const Json& value, std::string& out)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& member : value.items()) {
            if (!first)
                out += ',';
            first = false;
            WriteString(member.key(), out);
            out += ':';
            Write(member.value(), out);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            Write(element, out);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        WriteString(value.get_ref<const std::string&>(), out);
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    // Integers beyond 2^53 can change on the way through double: 9007199254740993 is written as
    // 9007199254740992.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Every number is a double on the wire, as the senders expect.
        out += FormatNumber(value.get<double>());
        break;
    default:
        out += "null";
    }
}

} // namespace

std::string WriteCompactJson(const Json& value)
{
    std::string out;
    Write(value, out);
    return out;
}

std::string FormatNumber(double value)
{
    char text[64];
    // Seventeen significant digits let a reader recover the exact double, so 0.1 becomes
    // 0.10000000000000001 while 5 stays 5. to_chars adds no terminator, hence the string is built
    // up to `r.ptr`.
    const auto r = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 17);
    return std::string(text, r.ptr);
}

std::string FormatTwoDecimals(double value)
{
    char text[64];
    // Rounding works on the stored binary value: 2.5 gives 2.50, but 1.005 gives 1.00 because its
    // double lies slightly below.
    const auto r = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 2);
    return std::string(text, r.ptr);
}

int32_t IntegerMember(const Json& object, const char* name)
{
    if (!object.is_object())
        return 0;
    const auto member = object.find(name);
    if (member == object.end() || !member->is_number())
        return 0;
    const double d = member->get<double>();
    // NaN is the only value unequal to itself. It and the out-of-range values must be caught
    // before the cast, which would be undefined for them; 3e9 gives 2147483647 and -3.9 gives -3.
    if (!(d == d))
        return 0;
    if (d >= 2147483647.0)
        return 2147483647;
    if (d <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(d);
}

} // namespace orvanti::rembrel::sdk
