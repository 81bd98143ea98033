/*
 * Converts input records to and from their little-endian byte layout, and pen records to and from
 * whiteboard strokes. Encoding appends fields through Writer, so the order of the calls is the
 * layout; decoding checks the size and then reads the same fields through Reader at fixed offsets.
 * A field added, moved or resized on one side therefore needs the same change on the other, and in
 * the record's size constants. A shape to be sent passes through penRecordFromShape and then the
 * encoder; a received one passes through readDataChannelRecord and then penModelFromRecord.
 */
#include "meeting/datachannelmessage.h"

#include "whiteboard/penmodel.h"
#include "whiteboard/quivratypes.h"

#include <QtEndian>

#include <cstring>

namespace nuvel {

namespace {

// Appends fields one after another, four bytes each, with no offsets of its own; the size given up
// front only reserves memory.
class Writer
{
public:
    explicit Writer(int size) { m_bytes.reserve(size); }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void u32(std::uint32_t value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        m_bytes.append(bytes, 4);
    }
    void flag(bool value) { u32(value ? 1 : 0); }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

// Reads at fixed offsets; the caller has checked the size.
class Reader
{
public:
    explicit Reader(const char* data) : m_data(data) {}
    std::uint32_t u32(std::size_t offset) const { return qFromLittleEndian<std::uint32_t>(m_data + offset); }
    std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    // A bool's padding bytes are not read.
    bool flag(std::size_t offset) const { return m_data[offset] != 0; }
    Point point(std::size_t offset) const { return {i32(offset), i32(offset + 4)}; }

private:
    const char* m_data;
};

// Toward zero, held inside int32 (a stored shape may carry any double).
std::int32_t truncated(double value)
{
    // Only NaN differs from itself; it would fail both range tests below and reach a cast that is
    // undefined for it.
    if (!(value == value))
        return 0;
    // Casting an out-of-range double to int32 is undefined, so both ends are clamped first: 3e9
    // gives 2147483647, while -3.7 goes through the cast to -3.
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

DataChannelRecordRead badSize(std::int32_t kind)
{
    return {DataChannelRecordRead::BadSize, kind, std::nullopt};
}

} // namespace

QByteArray encodeDataChannelRecord(const DataChannelMouseEvent& record)
{
    Writer writer(DataChannelMouseEvent::kSize);
    writer.i32(MouseEvent);
    writer.flag(record.accepted);
    writer.i32(record.button);
    writer.i32(record.buttons);
    writer.flag(record.wasHeld);
    writer.i32(record.modifiers);
    writer.i32(record.x);
    writer.i32(record.y);
    return writer.take();
}

QByteArray encodeDataChannelRecord(const DataChannelWheelEvent& record)
{
    Writer writer(DataChannelWheelEvent::kSize);
    writer.i32(WheelEvent);
    writer.flag(record.accepted);
    writer.i32(record.angleDelta.x());
    writer.i32(record.angleDelta.y());
    writer.i32(record.buttons);
    writer.i32(record.modifiers);
    writer.i32(record.pixelDelta.x());
    writer.i32(record.pixelDelta.y());
    writer.i32(record.x);
    writer.i32(record.y);
    return writer.take();
}

QByteArray encodeDataChannelRecord(const DataChannelPenEvent& record)
{
    Writer writer(DataChannelPenEvent::sizeFor(record.points.size()));
    writer.i32(PenEvent);
    writer.i32(record.event);
    writer.i32(record.shapeType);
    writer.i32(record.first.x);
    writer.i32(record.first.y);
    writer.i32(record.last.x);
    writer.i32(record.last.y);
    writer.u32(record.lineColor);
    writer.i32(record.lineWidth);
    writer.u32(record.brushColor);
    writer.i32(static_cast<std::int32_t>(record.points.size()));
    for (const Point& point : record.points) {
        writer.i32(point.x);
        writer.i32(point.y);
    }
    // Closing zero word, counted in sizeFor as the 4 bytes beyond kHeaderSize; the reader requires
    // room for it but does not look at its value.
    writer.u32(0);
    return writer.take();
}

QByteArray encodeDataChannelRecord(const DataChannelKeyboardEvent& record)
{
    Writer writer(DataChannelKeyboardEvent::kSize);
    writer.i32(KeyboardEvent);
    writer.i32(record.type);
    writer.u32(record.key);
    writer.u32(record.modifiers);
    writer.flag(record.isUnicode);
    return writer.take();
}

DataChannelRecordRead readDataChannelRecord(const char* data, std::size_t size)
{
    // Four bytes are needed to read a kind; with fewer, or no data, the kind is reported as 0.
    if (!data || size < 4)
        return badSize(0);
    const Reader in(data);
    const std::int32_t kind = in.i32(0);
    switch (kind) {
    case MouseEvent: {
        // Eight fields of four bytes make 32; the exact match is what allows the fixed offsets up
        // to 28 below.
        if (size != DataChannelMouseEvent::kSize)
            return badSize(kind);
        DataChannelMouseEvent record;
        record.accepted = in.flag(4);
        record.button = in.i32(8);
        record.buttons = in.i32(12);
        record.wasHeld = in.flag(16);
        record.modifiers = in.i32(20);
        record.x = in.i32(24);
        record.y = in.i32(28);
        return {DataChannelRecordRead::Ok, kind, record};
    }
    case WheelEvent: {
        if (size != DataChannelWheelEvent::kSize)
            return badSize(kind);
        DataChannelWheelEvent record;
        record.accepted = in.flag(4);
        record.angleDelta = QPoint(in.i32(8), in.i32(12));
        record.buttons = in.i32(16);
        record.modifiers = in.i32(20);
        record.pixelDelta = QPoint(in.i32(24), in.i32(28));
        record.x = in.i32(32);
        record.y = in.i32(36);
        return {DataChannelRecordRead::Ok, kind, record};
    }
    case KeyboardEvent: {
        if (size != DataChannelKeyboardEvent::kSize)
            return badSize(kind);
        DataChannelKeyboardEvent record;
        record.type = in.i32(4);
        record.key = in.u32(8);
        record.modifiers = in.u32(12);
        record.isUnicode = in.flag(16);
        return {DataChannelRecordRead::Ok, kind, record};
    }
    case PenEvent: {
        // The count sits at offset 40, so the 44 header bytes must be there before it is read.
        if (size < DataChannelPenEvent::kHeaderSize)
            return badSize(kind);
        // The count comes from the sender and is bounded before sizeFor narrows it to int and
        // before reserve allocates. Trailing bytes are accepted: a count of 2 needs at least 64
        // bytes, and 70 also pass.
        const std::int32_t count = in.i32(40);
        if (count < 0 || count > DataChannelPenEvent::kMaxPoints
            || size < static_cast<std::size_t>(DataChannelPenEvent::sizeFor(static_cast<std::size_t>(count))))
            return badSize(kind);
        DataChannelPenEvent record;
        record.event = in.i32(4);
        record.shapeType = in.i32(8);
        record.first = in.point(12);
        record.last = in.point(20);
        record.lineColor = in.u32(28);
        record.lineWidth = in.i32(32);
        record.brushColor = in.u32(36);
        record.points.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            record.points.push_back(in.point(DataChannelPenEvent::kHeaderSize + 8 * static_cast<std::size_t>(i)));
        return {DataChannelRecordRead::Ok, kind, record};
    }
    default:
        return {DataChannelRecordRead::UnknownKind, kind, std::nullopt};
    }
}

std::unique_ptr<PenModel> penModelFromRecord(const DataChannelPenEvent& record)
{
    if (record.shapeType != QuivraTypes::Pen && record.shapeType != QuivraTypes::Eraser)
        return nullptr;
    auto model = std::make_unique<PenModel>();
    model->setType(record.shapeType);
    // fromRgba keeps the alpha byte; the QColor constructor taking a QRgb would make the colour
    // opaque.
    model->setLineColor(QColor::fromRgba(record.lineColor));
    model->setLineWidth(record.lineWidth);
    model->setBrushColor(QColor::fromRgba(record.brushColor));
    model->setCurrentState(QuivraTypes::Drawed);
    model->setPosition(QPointF(record.first.x, record.first.y));
    // The offset is relative to the position, so that is set first and read back: first (10, 20)
    // and last (15, 18) give the offset (5, -2).
    const QPointF position = model->position();
    model->setOffset(QPointF(record.last.x - position.x(), record.last.y - position.y()));
    model->reservePoints(static_cast<int>(record.points.size()));
    for (const Point& point : record.points)
        model->addPoint(QPointF(point.x, point.y));
    model->updateFrame();
    return model;
}

std::optional<DataChannelPenEvent> penRecordFromShape(const ShapeModel* shape)
{
    // qobject_cast gives null for a null shape as well as for another class, so both end as
    // nullopt.
    const auto* pen = qobject_cast<const PenModel*>(shape);
    if (!pen || (pen->type() != QuivraTypes::Pen && pen->type() != QuivraTypes::Eraser))
        return std::nullopt;
    // The event field stays at its default 0, as nothing taken from the shape supplies it.
    DataChannelPenEvent record;
    record.shapeType = pen->type();
    record.lineColor = pen->lineColor().rgba();
    record.lineWidth = pen->lineWidth();
    record.brushColor = pen->brushColor().rgba();
    const auto& points = pen->points();
    record.points.reserve(static_cast<std::size_t>(points.size()));
    for (const QPointF& point : points)
        record.points.push_back({truncated(point.x()), truncated(point.y())});
    // front() and back() need a point; a stroke without any keeps first and last at (0, 0).
    if (!record.points.empty()) {
        record.first = record.points.front();
        record.last = record.points.back();
    }
    return record;
}

} // namespace nuvel
