/*
 * Arithmetic and table lookups that turn a client's pointer, key, wheel and text records into
 * values for X input. The mapping functions keep no state; the wheel accumulator and the surrogate
 * joiner carry something over from call to call, so one object must serve a single stream, in
 * order. Input that has no counterpart gives 0 or an empty optional, which the caller has to
 * check.
 */
#include "app/system/remoteinputpolicy.h"

#include <X11/keysym.h>

#include <QChar>

#include <algorithm>

namespace nuvel {
namespace RemoteInputPolicy {

namespace {

struct KeyRow
{
    unsigned int qtKey;
    unsigned long keysym;
};

constexpr KeyRow kKeyTable[] = {
    {0x01000000, XK_Escape},    {0x01000001, XK_Tab},         {0x01000003, XK_BackSpace},
    {0x01000004, XK_Return},    {0x01000005, XK_Return},      {0x01000006, XK_Insert},
    {0x01000007, XK_Delete},    {0x01000010, XK_Home},        {0x01000011, XK_End},
    {0x01000012, XK_Left},      {0x01000013, XK_Up},          {0x01000014, XK_Right},
    {0x01000015, XK_Down},      {0x01000016, XK_Prior},       {0x01000017, XK_Next},
    {0x01000020, XK_Shift_L},   {0x01000021, XK_Control_L},   {0x01000023, XK_Alt_L},
    {0x01000024, XK_Caps_Lock}, {0x01000025, XK_Num_Lock},    {0x01000026, XK_Scroll_Lock},
};

// Both ends are included, 24 codes in a row. The F keysyms are consecutive as well, so an offset
// replaces table rows.
constexpr unsigned int kQtKeyF1 = 0x01000030;
constexpr unsigned int kQtKeyF24 = 0x01000047;

} // namespace

std::optional<QPoint> mapPointer(const QPoint& point, const QSize& scaledSize, const QSize& screenSize,
                                 const QSize& displaySize)
{
    if (scaledSize.width() <= 0 || scaledSize.height() <= 0 || screenSize.width() <= 0
        || screenSize.height() <= 0 || displaySize.width() <= 0 || displaySize.height() <= 0)
        return std::nullopt;
    double x = point.x();
    double y = point.y();
    // A point (480, 270) in a 960x540 picture shown as 1920x1080 becomes (960, 540). The display
    // size plays no part in the scaling, only in the clamp.
    if (scaledSize != screenSize) {
        x = x * (static_cast<double>(screenSize.width()) / scaledSize.width());
        y = y * (static_cast<double>(screenSize.height()) / scaledSize.height());
    }
    // Clamped in double first: a product past int's range must not wrap.
    x = std::clamp(x, 0.0, static_cast<double>(displaySize.width() - 1));
    // The last pixel is size minus one: y = 1080 on a display 1080 high gives 1079.
    y = std::clamp(y, 0.0, static_cast<double>(displaySize.height() - 1));
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

unsigned long keysymForQtKey(unsigned int key)
{
    for (const KeyRow& row : kKeyTable)
        if (row.qtKey == key)
            return row.keysym;
    if (key >= kQtKeyF1 && key <= kQtKeyF24)
        return XK_F1 + (key - kQtKeyF1);
    if (key >= '0' && key <= '9')
        return XK_0 + (key - '0');
    // Only capital codes match; 'a' to 'z' are not key codes here and fall through to 0.
    if (key >= 'A' && key <= 'Z')
        return XK_a + (key - 'A');
    return 0;
}

unsigned long keysymForCharacter(char32_t character)
{
    // Latin-1 keysyms equal their code points; every other character has the
    // Unicode keysym range.
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
        return character;
    switch (character) {
    case '\b':
        return XK_BackSpace;
    case '\t':
        return XK_Tab;
    case '\n':
    case '\r':
        return XK_Return;
    case 0x1b:
        return XK_Escape;
    case 0x7f:
        return XK_Delete;
    default:
        break;
    }
    // Has to follow the switch, which has already answered for the control characters that do have
    // a key.
    if (character < 0x20 || (character >= 0x7f && character < 0xa0))
        return 0;
    // The euro sign, U+20AC, gives 0x010020AC.
    return 0x01000000UL + character;
}

int WheelAccumulator::add(int units)
{
    // Summed in a wider type, since remainder plus units may exceed int. Division truncates toward
    // zero, so the remainder keeps its sign: 100 then 50 gives no click, then one with 30 left; a
    // single -150 gives -1 with -30 left.
    const long long total = static_cast<long long>(m_remainder) + units;
    const long long clicks = total / kWheelUnitsPerClick;
    m_remainder = static_cast<int>(total - clicks * kWheelUnitsPerClick);
    // The remainder was taken from the unclamped clicks, so the excess is dropped, not postponed:
    // 3000 units are 25 clicks, of which 20 are returned and none kept.
    return static_cast<int>(std::clamp<long long>(clicks, -kMaxWheelClicksPerRecord, kMaxWheelClicksPerRecord));
}

std::optional<char32_t> SurrogateJoiner::add(char16_t unit)
{
    // A second high half in a row replaces the first.
    if (QChar::isHighSurrogate(unit)) {
        m_high = unit;
        return std::nullopt;
    }
    // Taken and cleared before the unit is judged, so a high half serves one following unit at
    // most. D83D then DE00 gives U+1F600; D83D then 'a' gives just 'a'.
    const char16_t high = m_high;
    m_high = 0;
    if (QChar::isLowSurrogate(unit)) {
        if (high == 0)
            return std::nullopt;
        return QChar::surrogateToUcs4(high, unit);
    }
    return unit;
}

} // namespace RemoteInputPolicy
} // namespace nuvel
