// ShapeModel, its style record, the shape JSON of the base keys, and the
// rotated-rectangle helpers.
#include "whiteboard/shapegeometry.h"
#include "whiteboard/shapejson.h"
#include "whiteboard/shapemodel.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Checks a shape model from construction through its setters, its two stored forms (JSON and
// variant map) and its scaling, then the free functions that turn and scale rectangles. A subclass
// with an empty addPoint serves as the concrete shape, since no test here adds points. The JSON
// tests write a model through written(), which passes the object through text, and load the result
// into another model with fromJson; handwritten snippets go in through parse(). Each test builds
// its own models, so no state passes between them.
class PlainShape : public ShapeModel
{
public:
    void addPoint(const QPointF&) override {}
};

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonObject written(const ShapeModel& model)
{
    QJsonObject json;
    model.toJson(json);
    // Through the compact text, as it travels.
    return QJsonDocument::fromJson(QJsonDocument(json).toJson(QJsonDocument::Compact)).object();
}

} // namespace

TEST(ShapeModelTest, NewModelHasUnsetGeometryAndDefaults)
{
    PlainShape shape;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    EXPECT_FALSE(shape.uuid().isNull());
    EXPECT_EQ(shape.id(), shape.uuid().toByteArray());
    EXPECT_EQ(shape.currentState(), QuivraTypes::Drawing);
    EXPECT_EQ(shape.lineWidth(), 0);
    EXPECT_EQ(shape.lineColor(), QColor(Qt::white));
    EXPECT_EQ(shape.brushColor(), QColor(Qt::black));
    EXPECT_EQ(shape.defaultBrushColor(), QColor(Qt::transparent));
    EXPECT_DOUBLE_EQ(shape.scale(), 1.0);
    // Two years ahead: between 700 and 732 days.
    EXPECT_GT(shape.creationDate(), now + 700LL * 86400000);
    EXPECT_LT(shape.creationDate(), now + 732LL * 86400000);
    EXPECT_EQ(shape.creationDate(), shape.modificationDate());

    const QJsonObject json = written(shape);
    EXPECT_EQ(json.value("lineWidth").toInt(), -1);
    // The largest finite double marks geometry that has not been set. It has to survive being
    // printed and parsed without losing a digit, hence the exact comparison.
    EXPECT_EQ(json.value("position").toObject().value("x").toDouble(), 1.7976931348623157e308);
    EXPECT_EQ(json.value("size").toObject().value("height").toDouble(), 1.7976931348623157e308);
    const QString uuid = json.value("uuid").toString();
    EXPECT_EQ(uuid.size(), 38);
    EXPECT_EQ(uuid, uuid.toLower());
    EXPECT_TRUE(uuid.startsWith('{') && uuid.endsWith('}'));
    for (const char* key : {"currentState", "externalId", "uploadingPercent", "downloadingPercent", "shapeProps"})
        EXPECT_FALSE(json.contains(key)) << key;
}

TEST(ShapeModelTest, ColoursAreSignedArgb)
{
    struct Case {
        QColor color;
        qint32 value;
    };
    // Each value is the 32-bit 0xAARRGGBB word read as two's complement: opaque red is 0xFFFF0000,
    // or 4294901760 unsigned, and 4294901760 - 4294967296 = -65536.
    const Case cases[] = {
        {QColor(Qt::white), -1},
        {QColor(Qt::black), -16777216},
        {QColor(Qt::red), -65536},
        {QColor(0, 0, 0, 0), 0},
        {QColor(0x12, 0x34, 0x56, 0x80), qint32(0x80123456u)},
    };
    for (const Case& c : cases) {
        PlainShape shape;
        shape.setLineColor(c.color);
        shape.setBrushColor(c.color);
        const QJsonObject json = written(shape);
        EXPECT_EQ(json.value("lineColor").toInt(), c.value) << c.color.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(json.value("brushColor").toInt(), c.value);
        PlainShape back;
        back.fromJson(json);
        EXPECT_EQ(back.lineColor().rgba(), c.color.rgba());
    }
    // An unsigned spelling of white is out of range and reads as transparent black.
    PlainShape shape;
    // 4294967295 does not fit the signed 32-bit range, so the value falls back to 0, which is
    // black with alpha 0. The -1 beside it is in range.
    shape.fromJson(parse(R"({"lineColor": 4294967295, "brushColor": -1})"));
    EXPECT_EQ(shape.lineColor().rgba(), 0u);
    EXPECT_EQ(shape.brushColor(), QColor(Qt::white));
}

TEST(ShapeModelTest, FromJsonDefaultsForMissingAndMistypedKeys)
{
    PlainShape shape;
    shape.setCurrentState(QuivraTypes::Selected);
    // The position goes from unset to (0, 0) during the load, which is a real change, so a count
    // of 0 shows that fromJson does not signal it.
    QSignalSpy anySignal(&shape, &ShapeModel::positionChanged);
    shape.fromJson(parse(R"({"type": 5})"));
    EXPECT_TRUE(shape.uuid().isNull());
    EXPECT_EQ(shape.type(), 5);
    EXPECT_EQ(shape.position(), QPointF(0, 0));
    EXPECT_EQ(shape.size(), QSizeF(0, 0));
    EXPECT_EQ(shape.lineColor().rgba(), 0u);
    EXPECT_EQ(shape.brushColor().rgba(), 0u);
    EXPECT_EQ(shape.lineWidth(), 0);
    EXPECT_EQ(shape.rotation(), 0.0);
    EXPECT_EQ(shape.scale(), 1.0);
    EXPECT_EQ(shape.creationDate(), 0);
    EXPECT_EQ(shape.modificationDate(), 0);
    EXPECT_EQ(shape.currentState(), QuivraTypes::Drawed);
    EXPECT_EQ(anySignal.count(), 0);

    struct Case {
        const char* json;
        int type;
        qint64 creation;
    };
    // The type needs a whole number inside the int range, or it becomes 0: 5.5 and 2147483648 both
    // fail. The creation date is cut towards zero, 12.9 to 12 and -12.9 to -12, while 1e300 lies
    // beyond 64 bits and gives 0. The last number is 2^53 + 1, which a double cannot hold, so it
    // lands on 2^53.
    const Case cases[] = {
        {R"({"type": "5", "creationDate": 12.9})", 0, 12},
        {R"({"type": 5.5, "creationDate": -12.9})", 0, -12},
        {R"({"type": 2147483648, "creationDate": 1e300})", 0, 0},
        {R"({"type": -2147483648, "creationDate": "7"})", -2147483647 - 1, 0},
        {R"({"type": [1], "creationDate": 9007199254740993})", 0, 9007199254740992},
    };
    for (const Case& c : cases) {
        PlainShape s;
        s.fromJson(parse(c.json));
        EXPECT_EQ(s.type(), c.type) << c.json;
        EXPECT_EQ(s.creationDate(), c.creation) << c.json;
    }

    PlainShape mistyped;
    // Fallbacks work per key and, inside size, per member: the string width becomes 0 while the
    // valid height of 4 is kept. A bad scale falls back to 1, not 0.
    mistyped.fromJson(parse(R"({"uuid": 17, "position": "here", "size": {"width": "3", "height": 4},
                                "lineWidth": true, "rotation": "90", "scale": null})"));
    EXPECT_TRUE(mistyped.uuid().isNull());
    EXPECT_EQ(mistyped.position(), QPointF(0, 0));
    EXPECT_EQ(mistyped.size(), QSizeF(0, 4));
    EXPECT_EQ(mistyped.lineWidth(), 0);
    EXPECT_EQ(mistyped.rotation(), 0.0);
    EXPECT_EQ(mistyped.scale(), 1.0);

    PlainShape unbraced;
    unbraced.fromJson(parse(R"({"uuid": "0f8fad5b-d9cb-469f-a165-70867728950e"})"));
    EXPECT_EQ(unbraced.uuid().toString(), "{0f8fad5b-d9cb-469f-a165-70867728950e}");
}

TEST(ShapeModelTest, JsonRoundTripCarriesOnlyTheSerialisedFields)
{
    PlainShape shape;
    shape.setType(QuivraTypes::Rectangle);
    shape.setPosition(QPointF(-12.25, 300.5));
    shape.setSize(QSizeF(40, 0.125));
    shape.setLineColor(QColor(10, 20, 30, 40));
    shape.setBrushColor(QColor(Qt::transparent));
    shape.setLineWidth(7);
    shape.setRotation(-33.75);
    shape.applyScale(1.5, true);
    shape.setCreationDate(1797000000123LL);
    shape.setModificationDate(4102444800000LL);
    // These three values differ from the defaults, so finding defaults in the loaded model proves
    // that the fields did not travel.
    shape.setExternalId("ext");
    shape.setUploadingPercent(50);
    shape.setCurrentState(QuivraTypes::Locked);

    PlainShape back;
    back.fromJson(written(shape));
    EXPECT_EQ(back.uuid(), shape.uuid());
    EXPECT_EQ(back.type(), shape.type());
    EXPECT_EQ(back.position(), shape.position());
    EXPECT_EQ(back.size(), shape.size());
    EXPECT_EQ(back.lineColor(), shape.lineColor());
    EXPECT_EQ(back.brushColor(), shape.brushColor());
    EXPECT_EQ(back.lineWidth(), shape.lineWidth());
    EXPECT_EQ(back.rotation(), shape.rotation());
    EXPECT_EQ(back.scale(), 1.5);
    EXPECT_EQ(back.creationDate(), 1797000000123LL);
    EXPECT_EQ(back.modificationDate(), 4102444800000LL);
    EXPECT_TRUE(back.externalId().isEmpty());
    EXPECT_EQ(back.uploadingPercent(), 0.0);
    EXPECT_EQ(back.currentState(), QuivraTypes::Drawed);
}

TEST(ShapeModelTest, SettersSignalOnlyOnRealChange)
{
    PlainShape shape;
    QSignalSpy type(&shape, &ShapeModel::typeChanged);
    QSignalSpy position(&shape, &ShapeModel::positionChanged);
    QSignalSpy size(&shape, &ShapeModel::sizeChanged);
    QSignalSpy width(&shape, &ShapeModel::lineWidthChanged);
    QSignalSpy colour(&shape, &ShapeModel::lineColorChanged);

    // Setting the type signals on each call, even with the value it already has, unlike the
    // setters that follow.
    shape.setType(shape.type());
    shape.setType(shape.type());
    EXPECT_EQ(type.count(), 2);

    shape.setPosition(QPointF(100, 0));
    // x differs by 1e-11 on 100, one part in 1e13, inside Qt's relative tolerance of 1e-12. y is
    // compared with 0, where a relative test is useless, so an absolute limit of 1e-12 applies and
    // 1e-13 passes.
    shape.setPosition(QPointF(100 + 1e-11, 1e-13)); // within the fuzzy tolerance
    EXPECT_EQ(position.count(), 1);
    shape.setPosition(QPointF(100, 1e-11));
    EXPECT_EQ(position.count(), 2);

    shape.setSize(QSizeF(10, 10));
    shape.setSize(QSizeF(10 + 1e-12, 10));
    EXPECT_EQ(size.count(), 1);

    shape.setLineWidth(-1); // equal to the stored "never set" value
    EXPECT_EQ(width.count(), 0);
    // The getter gave 0 before this call too, but the stored value was -1, so the change is real
    // and is signalled.
    shape.setLineWidth(0);
    EXPECT_EQ(width.count(), 1);

    shape.setLineColor(QColor(Qt::white));
    EXPECT_EQ(colour.count(), 0);

    QSignalSpy all(&shape, &ShapeModel::downloadingPercentChanged);
    QSignalSpy uploading(&shape, &ShapeModel::uploadingPercentChanged);
    // The broadcast includes uploadingPercentChanged but not downloadingPercentChanged, so a
    // listener to the latter cannot rely on it for a refresh.
    shape.emitAllChanged();
    EXPECT_EQ(all.count(), 0);
    EXPECT_EQ(uploading.count(), 1);
}

TEST(ShapeModelTest, ApplyScaleAndGeometry)
{
    PlainShape shape;
    shape.setPosition(QPointF(100, 100));
    shape.setSize(QSizeF(10, 20));
    shape.setLineWidth(3);
    // Scaling keeps the centre fixed: x moves by 10 * (1 - 0.5) / 2 = 2.5 and y by 20 * 0.25 = 5.
    // The width 3 * 0.5 = 1.5 ends as 2.
    shape.applyScale(0.5, false);
    EXPECT_EQ(shape.lineWidth(), 2);
    EXPECT_EQ(shape.position(), QPointF(102.5, 105));
    EXPECT_EQ(shape.size(), QSizeF(5, 10));
    EXPECT_EQ(shape.scale(), 0.5);

    PlainShape thin;
    thin.setPosition(QPointF(1, 2));
    thin.setSize(QSizeF(3, 4));
    thin.setLineWidth(1);
    QSignalSpy position(&thin, &ShapeModel::positionChanged);
    thin.setGeometry(QPointF(1, 2), 0, 1.0, true); // a factor of 1 is not applied
    EXPECT_EQ(thin.lineWidth(), 1);
    // Called directly, a factor of 1 keeps the geometry but raises a width of 1 to 2. It is not a
    // no-op, so it matters that setGeometry skips it.
    thin.applyScale(1.0, true);
    EXPECT_EQ(thin.lineWidth(), 2);
    EXPECT_EQ(thin.size(), QSizeF(3, 4));
    EXPECT_EQ(position.count(), 0);

    PlainShape huge;
    huge.setLineWidth(1000);
    huge.setSize(QSizeF(1, 1));
    huge.setPosition(QPointF(0, 0));
    // 1000 * 1e300 is far beyond an int, and converting such a double directly is undefined in
    // C++, so the width has to be capped at the largest int.
    huge.applyScale(1e300, true);
    EXPECT_EQ(huge.lineWidth(), std::numeric_limits<int>::max());
}

TEST(ShapeModelTest, VariantMapReadsOnlyWhatItNames)
{
    PlainShape shape;
    shape.setType(QuivraTypes::Ellipse);
    shape.setPosition(QPointF(5, 6));
    shape.setCurrentState(QuivraTypes::Grouped);
    QVariantMap map;
    shape.toVariantMap(map);
    EXPECT_FALSE(map.contains("scale"));
    EXPECT_EQ(map.value("shapeProps").toMap().value("lineWidth").toInt(), -1);

    PlainShape back;
    bool ok = false;
    back.fromVariantMap(map, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.uuid(), shape.uuid());
    EXPECT_EQ(back.position(), QPointF(5, 6));
    EXPECT_EQ(back.currentState(), QuivraTypes::Drawed); // Grouped is not restored

    const QUuid before = back.uuid();
    // Keys missing from the map leave the model's values as they are, whereas fromJson replaces
    // missing ones with defaults.
    back.fromVariantMap(QVariantMap{{"rotation", 45.0}});
    EXPECT_EQ(back.uuid(), before);
    EXPECT_EQ(back.type(), QuivraTypes::Ellipse);
    EXPECT_EQ(back.rotation(), 45.0);
    EXPECT_EQ(back.lineWidth(), 0);
}

TEST(ShapeGeometryTest, RotationAndScaleHelpers)
{
    const QRectF rect(0, 0, 10, 20);
    const QPolygonF unrotated = rotatedRectPolygon(rect, 0);
    ASSERT_EQ(unrotated.size(), 4);
    EXPECT_EQ(unrotated.at(0), QPointF(0, 0));
    EXPECT_EQ(unrotated.at(2), QPointF(10, 20));

    const QPolygonF turned = rotatedRectPolygon(rect, 90);
    // Top-left turns about the centre (5, 10) to (15, 5).
    EXPECT_NEAR(turned.at(0).x(), 15, 1e-9);
    // Relative to the centre the corner is (-5, -10). With y pointing down, a quarter turn maps
    // (x, y) to (-y, x), giving (10, -5), and adding the centre back gives (15, 5).
    EXPECT_NEAR(turned.at(0).y(), 5, 1e-9);
    // A point that is no corner turns about the origin.
    const QPointF other = rotateCorner(QPointF(1, 0), rect, 90);
    EXPECT_NEAR(other.x(), 0, 1e-12);
    EXPECT_NEAR(other.y(), 1, 1e-12);

    EXPECT_EQ(scalePositionAboutCentre(QPointF(100, 100), QSizeF(10, 20), 0.5), QPointF(102.5, 105));
    EXPECT_EQ(unscalePositionAboutCentre(QPointF(102.5, 105), QSizeF(10, 20), 0.5), QPointF(100, 100));

    // Touching edges: QRectF's rule (no overlap) at angle 0.
    EXPECT_FALSE(rotatedRectsIntersect(QRectF(0, 0, 10, 10), 0, QRectF(10, 0, 10, 10), 0));
    EXPECT_TRUE(rotatedRectsIntersect(QRectF(0, 0, 10, 10), 0, QRectF(9, 0, 10, 10), 0));
    // Axis-aligned boxes overlap, but the rotated diamond misses the corner.
    EXPECT_FALSE(rotatedRectsIntersect(QRectF(0, 0, 10, 10), 45, QRectF(9, 9, 5, 5), 0));
    // The diamond reaches 5 * sqrt(2), about 7.07, from its centre (5, 5). The corner (9, 9) lies
    // at 4 + 4 = 8 summed over both axes, so it is outside, while the top tip at (5, -2.07) falls
    // inside this box.
    EXPECT_TRUE(rotatedRectsIntersect(QRectF(0, 0, 10, 10), 45, QRectF(4, -3, 2, 2), 0));
}
