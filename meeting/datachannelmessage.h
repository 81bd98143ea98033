#pragma once

#include <QByteArray>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class PenModel;
class ShapeModel;

namespace nuvel {

// The binary input records a WebRTC client and the receiver exchange over the
// call's data channel: little-endian, a bool as one byte and three zero bytes.
enum DataChannelMessageType : std::int32_t {
    MouseEvent = 1,
    WheelEvent = 2,
    PenEvent = 3,
    KeyboardEvent = 6,
};

enum DataChannelKeyboardEventType : std::int32_t {
    KeyPress = 1,
    KeyRelease = 2,
};

struct Point
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct DataChannelMouseEvent
{
    static constexpr int kSize = 32;
    bool accepted = false;
    std::int32_t button = 0;
    std::int32_t buttons = 0;
    bool wasHeld = false;
    std::int32_t modifiers = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct DataChannelWheelEvent
{
    static constexpr int kSize = 40;
    bool accepted = false;
    QPoint angleDelta;
    std::int32_t buttons = 0;
    std::int32_t modifiers = 0;
    QPoint pixelDelta;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct DataChannelKeyboardEvent
{
    static constexpr int kSize = 20;
    std::int32_t type = KeyPress;
    std::uint32_t key = 0;
    std::uint32_t modifiers = 0;
    bool isUnicode = false;
};

struct DataChannelPenEvent
{
    static constexpr int kHeaderSize = 44;
    // Points a received stroke may carry; the count decides what is allocated.
    static constexpr std::int32_t kMaxPoints = 10000;
    static constexpr int sizeFor(std::size_t points) { return 48 + 8 * static_cast<int>(points); }

    std::int32_t event = 0;
    std::int32_t shapeType = 0;
    Point first;
    Point last;
    std::uint32_t lineColor = 0;
    std::int32_t lineWidth = 0;
    std::uint32_t brushColor = 0;
    std::vector<Point> points;
};

using DataChannelRecord =
    std::variant<DataChannelMouseEvent, DataChannelWheelEvent, DataChannelPenEvent, DataChannelKeyboardEvent>;

struct DataChannelRecordRead
{
    enum Status { Ok, UnknownKind, BadSize };
    Status status = BadSize;
    std::int32_t kind = 0;
    std::optional<DataChannelRecord> record; // set when Ok
};

QByteArray encodeDataChannelRecord(const DataChannelMouseEvent& record);
QByteArray encodeDataChannelRecord(const DataChannelWheelEvent& record);
QByteArray encodeDataChannelRecord(const DataChannelPenEvent& record);
QByteArray encodeDataChannelRecord(const DataChannelKeyboardEvent& record);

// Mouse, wheel and keyboard records must have their exact size; a pen record
// at most kMaxPoints points and room for all of them. Reads nothing past size.
[[nodiscard]] DataChannelRecordRead readDataChannelRecord(const char* data, std::size_t size);

// The stroke of a received pen record as a drawn whiteboard shape; null for a
// shape type other than Pen and Eraser.
[[nodiscard]] std::unique_ptr<PenModel> penModelFromRecord(const DataChannelPenEvent& record);
// The record for a whiteboard shape; only Pen and Eraser strokes have one.
[[nodiscard]] std::optional<DataChannelPenEvent> penRecordFromShape(const ShapeModel* shape);

} // namespace nuvel
