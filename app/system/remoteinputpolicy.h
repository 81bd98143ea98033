#pragma once

#include <QPoint>
#include <QSize>

#include <optional>

namespace nuvel {

// How a client's pointer, wheel and key records become X input: where a point
// lands, which keysym a key is, how wheel units become clicks and how UTF-16
// units become characters. No display here; the platform helper asks.
namespace RemoteInputPolicy {

// Wheel units per notch (Qt's eighths of a degree).
constexpr int kWheelUnitsPerClick = 120;
// A record asking for more clicks than this gets this many.
constexpr int kMaxWheelClicksPerRecord = 20;
// Keys one client may hold down at once; a keyboard holds a handful.
constexpr int kMaxHeldKeys = 16;
// The Qt code of AltGr, never injected.
constexpr unsigned int kQtKeyAltGr = 0x01001103;

// The point on a display of displaySize for a point of the client's picture of
// scaledSize shown as screenSize; nothing unless both sizes are valid and
// positive. Clamped to the display.
std::optional<QPoint> mapPointer(const QPoint& point, const QSize& scaledSize, const QSize& screenSize,
                                 const QSize& displaySize);

// The keysym of a Qt key code of the key table (a capital letter gives the
// letter's own key); 0 when the code is not in the table.
unsigned long keysymForQtKey(unsigned int key);
// The keysym that types one character; 0 for a control character without a key.
unsigned long keysymForCharacter(char32_t character);

// Wheel units to clicks, keeping what is short of a click for the next record.
class WheelAccumulator
{
public:
    // Positive: up (away from the user). At most kMaxWheelClicksPerRecord either way.
    int add(int units);

private:
    int m_remainder = 0;
};

// UTF-16 units to characters: a high surrogate waits for its low half; a lone
// half is dropped.
class SurrogateJoiner
{
public:
    std::optional<char32_t> add(char16_t unit);

private:
    char16_t m_high = 0;
};

} // namespace RemoteInputPolicy

} // namespace nuvel
