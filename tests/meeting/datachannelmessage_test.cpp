// Input records against an independent writer and reader (Python struct):
// both directions, and the records the reader refuses.
#include "meeting/datachannelmessage.h"
#include "whiteboard/penmodel.h"
#include "whiteboard/quivratypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace nuvel;

namespace {

// Checks the binary input records against a Python script that encodes and decodes them on its
// own. Each call starts the script as a process and exchanges JSON and hex text with it. The tests
// compare written bytes, read the script's records back, feed in records of wrong size or kind,
// and convert pen records to whiteboard shapes and back.
const QString kOracle = QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/input_records.py");

// Gives the record the script builds from the JSON fields. A timeout or a nonzero exit code gives
// an empty array, which then fails the caller's comparison or status check.
QByteArray oracleEncode(const char* kind, const char* json)
{
    QProcess oracle;
    oracle.start(QStringLiteral("/usr/bin/python3"), {kOracle, "encode", kind, json});
    if (!oracle.waitForFinished(30000) || oracle.exitCode() != 0)
        return {};
    return QByteArray::fromHex(oracle.readAllStandardOutput().trimmed());
}

// The record travels as hex because a process argument cannot hold the zero bytes it contains. A
// failed run gives an empty object.
QJsonObject oracleDecode(const QByteArray& record)
{
    QProcess oracle;
    oracle.start(QStringLiteral("/usr/bin/python3"), {kOracle, "decode", QString::fromLatin1(record.toHex())});
    if (!oracle.waitForFinished(30000) || oracle.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(oracle.readAllStandardOutput()).object();
}

} // namespace

TEST(DataChannelMessageTest, RecordsWrittenHereAreTheOraclesBytes)
{
    DataChannelMouseEvent mouse;
    mouse.accepted = true;
    mouse.button = 1;
    mouse.buttons = 1;
    mouse.x = 100;
    mouse.y = 50;
    const QByteArray mouseBytes = encodeDataChannelRecord(mouse);
    // The literal fixes the layout without the script's help: eight little-endian fields of four
    // bytes, starting with the kind. The last two are x and y, 100 as 64000000 and 50 as 32000000.
    EXPECT_EQ(mouseBytes.toHex(), "0100000001000000010000000100000000000000000000006400000032000000");
    EXPECT_EQ(mouseBytes, oracleEncode("mouse", R"({"accepted":true,"button":1,"buttons":1,"x":100,"y":50})"));

    DataChannelWheelEvent wheel;
    wheel.accepted = true;
    // Different values for each axis, some negative, reveal swapped fields and lost signs.
    wheel.angleDelta = QPoint(-3, 240);
    wheel.buttons = 2;
    wheel.modifiers = 0x04000000;
    wheel.pixelDelta = QPoint(7, -8);
    wheel.x = 9;
    wheel.y = 10;
    EXPECT_EQ(encodeDataChannelRecord(wheel),
              oracleEncode("wheel", R"({"accepted":true,"angleX":-3,"angleY":240,"buttons":2,)"
                                    R"("modifiers":67108864,"pixelX":7,"pixelY":-8,"x":9,"y":10})"));

    DataChannelKeyboardEvent key;
    key.type = KeyRelease;
    // JSON has no hex numbers, so the script gets the same values in decimal: 0x01000034 is
    // 16777268 and 0x02000000 is 33554432.
    key.key = 0x01000034;
    key.modifiers = 0x02000000;
    key.isUnicode = false;
    EXPECT_EQ(encodeDataChannelRecord(key),
              oracleEncode("key", R"({"type":2,"key":16777268,"modifiers":33554432,"isUnicode":false})"));

    DataChannelPenEvent pen;
    pen.shapeType = QuivraTypes::Pen;
    for (int i = 0; i < 10; ++i)
        pen.points.push_back({i, -i});
    pen.first = pen.points.front();
    pen.last = pen.points.back();
    // The top bit is set, so a signed 32-bit reading would turn this colour negative. The decoded
    // value is therefore compared as a 64-bit number further down.
    pen.lineColor = 0xff00ff00;
    pen.lineWidth = 3;
    pen.brushColor = 0x01020304;
    const QByteArray penBytes = encodeDataChannelRecord(pen);
    EXPECT_EQ(penBytes.size(), 128);
    EXPECT_EQ(penBytes, oracleEncode("pen", R"({"shapeType":1,"firstX":0,"firstY":0,"lastX":9,"lastY":-9,)"
                                            R"("lineColor":4278255360,"lineWidth":3,"brushColor":16909060,)"
                                            R"("points":[[0,0],[1,-1],[2,-2],[3,-3],[4,-4],[5,-5],[6,-6],)"
                                            R"([7,-7],[8,-8],[9,-9]]})"));
    const QJsonObject decoded = oracleDecode(penBytes);
    EXPECT_EQ(decoded.value("points").toArray().size(), 10);
    EXPECT_EQ(decoded.value("lineColor").toVariant().toLongLong(), 0xff00ff00LL);
}

TEST(DataChannelMessageTest, TheOraclesRecordsReadBackField)
{
    const QByteArray mouse = oracleEncode("mouse", R"({"accepted":true,"button":2,"buttons":2,"wasHeld":true,)"
                                                   R"("modifiers":5,"x":-1,"y":1079})");
    const DataChannelRecordRead read = readDataChannelRecord(mouse.constData(), mouse.size());
    // The status has to be asserted before the record is dereferenced, since a refused read leaves
    // the optional empty. std::get would also throw if the reader had chosen another kind.
    ASSERT_EQ(read.status, DataChannelRecordRead::Ok);
    const auto& m = std::get<DataChannelMouseEvent>(*read.record);
    EXPECT_TRUE(m.accepted);
    EXPECT_EQ(m.button, 2);
    EXPECT_EQ(m.buttons, 2);
    EXPECT_TRUE(m.wasHeld);
    EXPECT_EQ(m.modifiers, 5);
    EXPECT_EQ(m.x, -1);
    EXPECT_EQ(m.y, 1079);

    // 55357 is 0xD83D, one half of a UTF-16 surrogate pair. It is no character by itself but must
    // come through unchanged.
    const QByteArray key = oracleEncode("key", R"({"type":1,"key":55357,"isUnicode":true})");
    const DataChannelRecordRead keyRead = readDataChannelRecord(key.constData(), key.size());
    ASSERT_EQ(keyRead.status, DataChannelRecordRead::Ok);
    EXPECT_EQ(std::get<DataChannelKeyboardEvent>(*keyRead.record).key, 55357u);
    EXPECT_TRUE(std::get<DataChannelKeyboardEvent>(*keyRead.record).isUnicode);

    const QByteArray pen = oracleEncode("pen", R"({"shapeType":9,"lineColor":4294901760,"points":[[5,6],[7,8]]})");
    const DataChannelRecordRead penRead = readDataChannelRecord(pen.constData(), pen.size());
    ASSERT_EQ(penRead.status, DataChannelRecordRead::Ok);
    const auto& p = std::get<DataChannelPenEvent>(*penRead.record);
    // The reader passes the shape type on as a number; the choice of usable shapes is made later,
    // in penModelFromRecord.
    EXPECT_EQ(p.shapeType, 9);
    EXPECT_EQ(p.lineColor, 0xffff0000u);
    ASSERT_EQ(p.points.size(), 2u);
    EXPECT_EQ(p.points[1].x, 7);
    EXPECT_EQ(p.points[1].y, 8);
}

TEST(DataChannelMessageTest, SizesOtherThanTheKindsAreRefused)
{
    const QByteArray mouse = oracleEncode("mouse", "{}");
    const QByteArray pen = oracleEncode("pen", R"({"shapeType":1,"points":[[1,1],[2,2]]})");
    QByteArray hugeCount = oracleEncode("pen", R"({"shapeType":1})");
    const qint32 count = DataChannelPenEvent::kMaxPoints + 1;
    // The point count is a four-byte integer at offset 40. Overwriting it leaves the record's
    // length as it was, so only the count is wrong: first one above the maximum, then -1.
    std::memcpy(hugeCount.data() + 40, &count, 4);
    QByteArray negativeCount = hugeCount;
    const qint32 negative = -1;
    // data() detaches the copy, so hugeCount keeps its own count.
    std::memcpy(negativeCount.data() + 40, &negative, 4);
    struct Case
    {
        QByteArray record;
        DataChannelRecordRead::Status status;
    };
    // A mouse record must be exactly 32 bytes, so 31 and 33 both fail. A pen record must hold at
    // least the points it counts, and spare bytes after them are accepted. Four bytes are enough
    // to read the kind, so kind 4 is reported as unknown, while three bytes are a size error
    // although they begin like a mouse record. The explicit lengths keep the zero bytes in the
    // literals.
    const Case cases[] = {
        {mouse, DataChannelRecordRead::Ok},
        {mouse.left(31), DataChannelRecordRead::BadSize},
        {mouse + QByteArray(1, '\0'), DataChannelRecordRead::BadSize},
        {oracleEncode("wheel", "{}").left(39), DataChannelRecordRead::BadSize},
        {oracleEncode("key", "{}").left(16), DataChannelRecordRead::BadSize},
        {pen, DataChannelRecordRead::Ok},
        {pen + QByteArray(8, '\0'), DataChannelRecordRead::Ok}, // room to spare is allowed
        {pen.left(pen.size() - 1), DataChannelRecordRead::BadSize},
        {pen.left(43), DataChannelRecordRead::BadSize},
        {hugeCount, DataChannelRecordRead::BadSize},
        {negativeCount, DataChannelRecordRead::BadSize},
        {QByteArray("\x04\0\0\0", 4), DataChannelRecordRead::UnknownKind},
        {QByteArray("\x01\0\0", 3), DataChannelRecordRead::BadSize},
    };
    for (const Case& c : cases) {
        const DataChannelRecordRead read = readDataChannelRecord(c.record.constData(), c.record.size());
        EXPECT_EQ(read.status, c.status) << c.record.toHex().constData();
        // A record is present exactly when the status is Ok.
        EXPECT_EQ(read.record.has_value(), c.status == DataChannelRecordRead::Ok);
    }
}

TEST(DataChannelMessageTest, StrokesBecomeShapesAndOnlyPenAndEraserShapesBecomeRecords)
{
    DataChannelPenEvent record;
    record.shapeType = QuivraTypes::Highlight;
    record.points = {{1, 1}};
    // The highlight type alone causes the refusal, as the record does have a point.
    EXPECT_FALSE(penModelFromRecord(record));

    record.shapeType = QuivraTypes::Eraser;
    record.first = {2, 3};
    record.last = {12, 13};
    record.points = {{2, 3}, {5, 5}, {12, 13}};
    const std::unique_ptr<PenModel> model = penModelFromRecord(record);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->type(), QuivraTypes::Eraser);
    EXPECT_EQ(model->points().size(), 3);
    // The offset is last minus first: (12, 13) - (2, 3) = (10, 10).
    EXPECT_EQ(model->offset(), QPointF(10, 10));

    // The way back keeps the type, the number of points and the last point.
    const auto back = penRecordFromShape(model.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->shapeType, QuivraTypes::Eraser);
    EXPECT_EQ(back->points.size(), 3u);
    EXPECT_EQ(back->last.x, 12);

    PenModel highlight;
    highlight.setType(QuivraTypes::Highlight);
    highlight.addPoint(QPointF(1.9, -1.9));
    // A highlight shape is refused in this direction too, and a null shape gives no record instead
    // of being dereferenced.
    EXPECT_FALSE(penRecordFromShape(&highlight));
    EXPECT_FALSE(penRecordFromShape(nullptr));

    // Coordinates are cut toward zero: 1.9 becomes 1 and -1.9 becomes -1. Rounding would give 2
    // and -2, and flooring would give -2 for y.
    PenModel drawn;
    drawn.setType(QuivraTypes::Pen);
    drawn.addPoint(QPointF(1.9, -1.9));
    const auto truncated = penRecordFromShape(&drawn);
    ASSERT_TRUE(truncated);
    ASSERT_EQ(truncated->points.size(), 1u);
    EXPECT_EQ(truncated->points[0].x, 1);
    EXPECT_EQ(truncated->points[0].y, -1);
}
