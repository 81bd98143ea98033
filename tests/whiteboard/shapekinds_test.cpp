// The shape kinds and the factory's model side: JSON round trips of every
// kind, an independent reader of what we write, refusals, and each kind's
// own geometry rules.
#include "logcapture.h"

#include "whiteboard/fixedshapemodel.h"
#include "whiteboard/imagemodel.h"
#include "whiteboard/noisereductionsmooth.h"
#include "whiteboard/officedocumentmodel.h"
#include "whiteboard/penmodel.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/textmodel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns an empty array if the file can't be opened or parsed. EXPECT is used because ASSERT
// can't return from a function with a result, so a caller that needs shapes has to check the size.
QJsonArray fixtureShapes()
{
    QFile file(QStringLiteral(LUMARO_SOURCE_DIR "/tests/fixtures/whiteboard/shapes.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Turns the object into text and back, so that both sides of a comparison hold their values as the
// parser gives them and not as they were set in memory.
QJsonObject compactRoundTrip(const QJsonObject& json)
{
    return QJsonDocument::fromJson(QJsonDocument(json).toJson(QJsonDocument::Compact)).object();
}

QJsonObject written(const ShapeModel& model)
{
    QJsonObject json;
    model.toJson(json);
    return compactRoundTrip(json);
}

std::unique_ptr<ShapeModel> create(const QJsonObject& json)
{
    return std::unique_ptr<ShapeModel>(ShapeFactory::instance().create(json));
}

// Text that isn't valid JSON becomes an empty object, which the factory then refuses because it
// has no type.
std::unique_ptr<ShapeModel> create(const char* text)
{
    return create(QJsonDocument::fromJson(QByteArray(text)).object());
}

// Neighbouring points always differ, since x grows by 0.5 each time while y repeats every seven
// points. Index 8 gives (4, 3).
QJsonObject penJson(int count)
{
    QJsonArray points;
    for (int i = 0; i < count; ++i)
        points.append(QJsonObject{{"x", i * 0.5}, {"y", (i % 7) * 3.0}});
    return QJsonObject{{"type", 1}, {"points", points}};
}

} // namespace

TEST(ShapeKindsTest, EveryKindRoundTripsThroughTheFactory)
{
    const QJsonArray shapes = fixtureShapes();
    // Without this an empty fixture would skip the loop and let the test pass without checking
    // anything.
    ASSERT_GE(shapes.size(), 14);
    for (const QJsonValue& value : shapes) {
        const QJsonObject fixture = compactRoundTrip(value.toObject());
        const auto model = create(fixture);
        ASSERT_TRUE(model) << QJsonDocument(fixture).toJson().constData();
        EXPECT_EQ(model->type(), fixture.value("type").toInt());
        EXPECT_EQ(model->currentState(), QuivraTypes::Drawed);
        // Compares whole objects, so a key that is lost, added or changed on the way through the
        // model fails.
        EXPECT_EQ(written(*model), fixture)
            << "wrote " << QJsonDocument(written(*model)).toJson(QJsonDocument::Compact).constData();
    }
}

TEST(ShapeKindsTest, KindsAndDefaultsByType)
{
    struct Case {
        int type;
        const char* className;
    };
    const Case cases[] = {{1, "PenModel"},       {7, "PenModel"},      {9, "PenModel"},
                          {2, "RectangleModel"}, {10, "RectangleModel"}, {4, "EllipseModel"},
                          {5, "LineModel"},      {6, "ArrowModel"},    {8, "ImageModel"},
                          {15, "TextModel"},     {16, "PostItModel"},  {17, "OfficeDocumentModel"}};
    for (const Case& c : cases) {
        const std::unique_ptr<ShapeModel> model(ShapeFactory::instance().createModel(c.type));
        ASSERT_TRUE(model) << c.type;
        EXPECT_STREQ(model->metaObject()->className(), c.className);
        EXPECT_EQ(model->type(), c.type);
        // No parent means the caller owns the model, which the unique_ptr relies on.
        EXPECT_EQ(model->parent(), nullptr);
    }
    // Holes inside the range are refused like the values beyond both ends.
    for (int type : {0, 3, 11, 12, 13, 14, 18, -1})
        EXPECT_EQ(ShapeFactory::instance().createModel(type), nullptr) << type;

    PostItModel note;
    EXPECT_EQ(note.backgroundColor(), QColor("#ffe401"));
    EXPECT_EQ(note.defaultBrushColor(), QColor("#ffe401"));
    EXPECT_EQ(note.text(), " ");
    const auto fromJson = create(R"({"type": 16, "text": "x"})");
    // The yellow belongs to a note made in code. A note read from JSON without a background colour
    // gets a fully transparent one instead of keeping that default.
    EXPECT_EQ(static_cast<TextModel*>(fromJson.get())->backgroundColor().rgba(), 0u);

    OfficeDocumentModel document;
    EXPECT_EQ(document.size(), QSizeF(800, 600));
    EXPECT_EQ(document.position(), QPointF(0, 0));
    // A new document is already placed, sized and marked as drawn, whereas a new pen has no
    // position yet.
    EXPECT_EQ(document.currentState(), QuivraTypes::Drawed);
}

// A round trip through our own reader would hide an error made the same way in both directions, so
// a Python script reads the written file too.
TEST(ShapeKindsTest, AnIndependentReaderAcceptsWhatWeWrite)
{
    QJsonArray out;
    for (const QJsonValue& value : fixtureShapes()) {
        const auto model = create(value.toObject());
        ASSERT_TRUE(model);
        out.append(written(*model));
    }
    // Fresh models: unplaced geometry and never-set widths.
    for (int type : {1, 2, 4, 5, 6, 8, 15, 16, 17}) {
        const std::unique_ptr<ShapeModel> model(ShapeFactory::instance().createModel(type));
        out.append(written(*model));
    }
    // Appended last so that summary.last() finds it below. The emoji lies outside the 16-bit range
    // and takes two UTF-16 units, which tests the encoding beyond plain accents.
    TextModel text;
    text.setText(QStringLiteral("Grüße 👋"));
    text.setLineColor(Qt::white);
    text.setBrushColor(Qt::red);
    out.append(written(text));

    QTemporaryDir dir;
    const QString path = dir.filePath("shapes.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(out).toJson(QJsonDocument::Compact));
    // Closing writes out buffered data before the other process opens the file.
    file.close();

    QProcess python;
    python.start("/usr/bin/python3", {QStringLiteral(LUMARO_SOURCE_DIR "/tests/whiteboard/check_shape_json.py"), path});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QByteArray output = python.readAllStandardOutput();
    EXPECT_EQ(python.exitCode(), 0) << output.constData() << python.readAllStandardError().constData();
    // The output ends with a line break, so the last piece of the split is empty. With two line
    // breaks there are three pieces, and index 2 - 1 = 1 picks the last full line, which holds the
    // summary.
    const QJsonArray summary = QJsonDocument::fromJson(output.split('\n').value(output.count('\n') - 1)).array();
    ASSERT_EQ(summary.size(), out.size());
    const QJsonObject last = summary.last().toObject();
    // Colours are written as signed 32-bit ARGB: white 0xffffffff reads as -1 and red 0xffff0000
    // as -65536.
    EXPECT_EQ(last.value("lineColor").toInt(), -1);
    EXPECT_EQ(last.value("brushColor").toInt(), -65536);
    EXPECT_EQ(last.value("text").toString(), QStringLiteral("Grüße 👋"));
    // A fresh model's position: the largest double, read back by Python.
    EXPECT_EQ(summary.at(summary.size() - 2).toObject().value("x").toDouble(), 0.0); // document: placed at 0
    // Counted from the end: the text is last, the nine fresh models stand before it, and the pen
    // is the first of those, hence size - 10. The document is the ninth, hence size - 2.
    EXPECT_EQ(summary.at(summary.size() - 10).toObject().value("x").toDouble(), 1.7976931348623157e308); // pen
}

TEST(ShapeKindsTest, FactoryRefusesWhatItCannotBuild)
{
    // Besides unknown numbers these cover a missing type and values that are no whole number: a
    // string, a fraction, null and an array.
    const char* const refused[] = {
        R"({"type": 3})",  R"({"type": 11})",  R"({"type": 18})",  R"({"type": -1})", R"({})",
        R"({"type": "1"})", R"({"type": 1.5})", R"({"type": null})", R"({"type": [8]})", R"({"type": 0})",
    };
    for (const char* json : refused) {
        // A new capture for every case, so that a message from an earlier one can't satisfy the
        // check.
        LogCapture log;
        EXPECT_EQ(create(json), nullptr) << json;
        EXPECT_TRUE(log.contains("Error parsing model: ")) << json;
    }
    LogCapture log;
    EXPECT_EQ(create(R"({"type": 11})"), nullptr);
    // Two spaces, because Qt's debug stream puts its own after a text that already ends in one.
    EXPECT_TRUE(log.contains("Error parsing model:  11"));
    EXPECT_TRUE(log.contains("[WARN]"));

    // Mistyped values of a known kind read as their defaults, never half a model.
    const auto mistyped = create(R"({"type": 1, "points": "many", "position": [1, 2]})");
    ASSERT_TRUE(mistyped);
    EXPECT_TRUE(static_cast<PenModel*>(mistyped.get())->points().isEmpty());
    const auto badPoints = create(R"({"type": 9, "points": [1, {"x": "a"}, {"y": 2}]})");
    ASSERT_TRUE(badPoints);
    // Each unusable coordinate reads as 0 and each entry still gives a point: the bare number and
    // the x of "a" both become (0, 0). The repeated point is kept, although pen input drops
    // repeats.
    EXPECT_EQ(static_cast<PenModel*>(badPoints.get())->points(),
              (QVector<QPointF>{QPointF(0, 0), QPointF(0, 0), QPointF(0, 2)}));
    EXPECT_EQ(badPoints->type(), QuivraTypes::Eraser);
}

// A stroke with one point too many is refused as a whole, not cut to the limit, while one of 10000
// points must load in full.
TEST(ShapeKindsTest, StrokePointCountIsBounded)
{
    LogCapture log;
    EXPECT_EQ(create(penJson(ShapeFactory::kMaxStrokePoints + 1)), nullptr);
    EXPECT_TRUE(log.contains("Error parsing model: "));

    const auto longest = create(penJson(10000));
    ASSERT_TRUE(longest);
    EXPECT_EQ(static_cast<PenModel*>(longest.get())->points().size(), 10000);
}

TEST(PenModelTest, JsonRebuildsTheStrokeAndKeepsThePosition)
{
    const auto empty = create(R"({"type": 1, "position": {"x": 5, "y": 6}, "points": []})");
    auto* pen = static_cast<PenModel*>(empty.get());
    // A stroke without points has nothing to span, so it falls back to a fixed size and an empty
    // path.
    EXPECT_EQ(pen->size(), QSizeF(1000, 1000));
    EXPECT_TRUE(pen->pathCopy().isEmpty());

    const auto drawn = create(R"({"type": 1, "position": {"x": 60, "y": 70.5},
        "points": [{"x": 100, "y": 100}, {"x": 200, "y": 150}, {"x": 300, "y": 120}]})");
    pen = static_cast<PenModel*>(drawn.get());
    // The frame spans the points with a margin of 27 at scale 1.
    EXPECT_EQ(pen->size(), QSizeF(254, 104));
    EXPECT_EQ(pen->position(), QPointF(60, 70.5));
    // The frame worked out from the points would start at 100 - 27 = 73 on both axes. The stored
    // position is kept, and the difference becomes the offset: 73 - 60 = 13 and 73 - 70.5 = 2.5.
    EXPECT_EQ(pen->offset(), QPointF(13, 2.5));
    EXPECT_EQ(pen->points().size(), 3);
    // The smoother's segment moved with the offset: it starts at the first point relative to the frame.
    const QPainterPath segment = pen->smoothing()->segmentPath();
    ASSERT_GT(segment.elementCount(), 0);
    // The first point (100, 100) less the position (60, 70.5).
    EXPECT_EQ(QPointF(segment.elementAt(0)), QPointF(40, 29.5));
}

// Covers a tap, a real stroke and a pen without points. Only the tap is closed by
// closeShortStroke, which returns whether it changed anything.
TEST(PenModelTest, StrokeInputAndShortStrokes)
{
    PenModel tap;
    tap.setPosition(QPointF(10, 10));
    tap.addPoint(QPointF(15, 20));
    EXPECT_TRUE(tap.closeShortStroke());
    const QPainterPath dot = tap.pathCopy();
    ASSERT_EQ(dot.elementCount(), 2);
    // The point is (5, 10) relative to the position. A line to one unit further on both axes gives
    // the single point something visible to draw.
    EXPECT_EQ(QPointF(dot.elementAt(1)), QPointF(6, 11));

    PenModel stroke;
    stroke.setPosition(QPointF(0, 0));
    for (const QPointF& p : {QPointF(0, 0), QPointF(10, 0), QPointF(20, 10)})
        stroke.addPoint(p);
    const int before = stroke.pathCopy().elementCount();
    EXPECT_FALSE(stroke.closeShortStroke());
    EXPECT_EQ(stroke.pathCopy().elementCount(), before);
    // Midpoint quadratics (stored as cubics: two control points and the end).
    const QPainterPath path = stroke.pathCopy();
    // One move plus two curves of three elements each. The curves end at the midpoints between
    // neighbouring points, (5, 0) and (15, 5), so the path stops short of the last point (20, 10).
    ASSERT_EQ(path.elementCount(), 7);
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(5, 0));
    EXPECT_EQ(QPointF(path.elementAt(6)), QPointF(15, 5));

    PenModel none;
    EXPECT_FALSE(none.closeShortStroke());
    none.updateFrame(); // no points: the frame stays unset
    EXPECT_EQ(none.size().width(), ShapeModel::kUnset);

    QSignalSpy translated(&stroke, &PenModel::translated);
    stroke.updateFrame();
    // The points span 20 by 10, so a margin of 27 moves the origin to -27 and gives 74 by 64.
    EXPECT_EQ(stroke.position(), QPointF(-27, -27));
    EXPECT_EQ(stroke.size(), QSizeF(74, 64));
    ASSERT_EQ(translated.count(), 1);
    // The origin moved by -27, so the path has to shift by +27 to stay where it was on the canvas.
    EXPECT_EQ(translated.at(0).at(0).toDouble(), 27.0);

    stroke.resetStroke();
    EXPECT_TRUE(stroke.points().isEmpty());
    EXPECT_TRUE(stroke.pathCopy().isEmpty());
    // The smoother keeps its own points, which would leak into the next stroke if the reset left
    // them.
    EXPECT_TRUE(stroke.smoothing()->points().isEmpty());
}

// Scaling treats the stored forms differently, because points are in canvas coordinates and the
// path is relative to the position.
TEST(PenModelTest, ScaleMovesPointsAboutTheCanvasOriginAndThePathAboutThePosition)
{
    PenModel pen;
    pen.setPosition(QPointF(100, 100));
    pen.setSize(QSizeF(10, 10));
    pen.addPoint(QPointF(110, 120));
    pen.addPoint(QPointF(130, 120));
    pen.applyScale(2.0, true);
    // 130 and 120 doubled about the canvas origin.
    EXPECT_EQ(pen.points().at(1), QPointF(260, 240));
    // The first point is (10, 20) from the position, doubled to (20, 40).
    EXPECT_EQ(QPointF(pen.pathCopy().elementAt(0)), QPointF(20, 40));
    EXPECT_EQ(pen.lineWidth(), 2);
    EXPECT_EQ(QPointF(pen.smoothing()->segmentPath().elementAt(0)), QPointF(20, 40));
    // The smoother's full path stays in unscaled canvas coordinates, while its segment just above
    // is relative and scaled.
    EXPECT_EQ(QPointF(pen.smoothing()->fullPath().elementAt(0)), QPointF(110, 120));
}

TEST(FixedShapeModelTest, TwoPointsAreClampedAndFramed)
{
    RectangleModel rect;
    QSignalSpy end(&rect, &FixedShapeModel::endPointChanged);
    rect.addPoint(QPointF(0, 0));
    rect.addPoint(QPointF(3000, -2000));
    // The second point is cut to (2560, -1440). With a margin of 36 the frame starts at 0 - 36 and
    // -1440 - 36, and measures 2560 + 72 by 1440 + 72.
    EXPECT_EQ(rect.position(), QPointF(-36, -1476));
    EXPECT_EQ(rect.size(), QSizeF(2632, 1512));
    // Start and end are stored relative to the position, so adding it gives canvas coordinates
    // again.
    EXPECT_EQ(rect.endPoint() + rect.position(), QPointF(2560, -1440));
    EXPECT_EQ(rect.startPoint() + rect.position(), QPointF(0, 0));
    EXPECT_EQ(end.count(), 2);

    LineModel line;
    line.addPoint(QPointF(50, 50));
    line.addPoint(QPointF(10, 60));
    // The line runs leftwards, so the frame takes the smallest x and y, 10 and 50, less 36. The
    // start stays the first point, (50 + 26, 50 - 14), and isn't swapped with the end.
    EXPECT_EQ(line.position(), QPointF(-26, 14));
    EXPECT_EQ(line.startPoint(), QPointF(76, 36));
    EXPECT_EQ(line.endPoint(), QPointF(36, 46));
    line.applyScale(0.5, true);
    EXPECT_EQ(line.startPoint(), QPointF(38, 18));

    QVariantMap map;
    line.toVariantMap(map);
    ArrowModel arrow;
    bool ok = false;
    // A map with only some keys is accepted: the given one is set and the other point stays unset.
    arrow.fromVariantMap(QVariantMap{{"startPoint", QPointF(1, 2)}}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(arrow.startPoint(), QPointF(1, 2));
    EXPECT_EQ(arrow.endPoint().x(), ShapeModel::kUnset);
}

TEST(TextModelTest, PlacementAndSignals)
{
    TextModel text;
    text.addPoint(QPointF(10, 10));
    text.addPoint(QPointF(110, 60));
    EXPECT_EQ(text.position(), QPointF(-8, -8));
    EXPECT_EQ(text.size(), QSizeF(136, 86));

    QSignalSpy changed(&text, &TextModel::textChanged);
    text.setText(" ");
    text.setText("a");
    text.setText("a");
    // Only the first "a" signals: a new text already holds a single space, and the second "a"
    // repeats the value.
    EXPECT_EQ(changed.count(), 1);

    QVariantMap map;
    text.toVariantMap(map);
    TextModel back;
    back.fromVariantMap(map);
    EXPECT_EQ(back.text(), "a");
    // An unreadable colour name leaves an invalid colour and doesn't fall back to a default.
    back.fromVariantMap(QVariantMap{{"backgroundcolor", QStringLiteral("no colour")}});
    EXPECT_FALSE(back.backgroundColor().isValid());
}

// An image is written with either its url or its path. The url wins when both are set, and an
// empty url counts as none.
TEST(ImageModelJsonTest, UrlOrPath)
{
    const auto both = create(R"({"type": 8, "url": "https://example.invalid/a.png", "path": "/x/a.png"})");
    QJsonObject json = written(*both);
    EXPECT_TRUE(json.contains("url"));
    EXPECT_FALSE(json.contains("path"));
    // Reading the JSON only stores the address; the image isn't loaded by it.
    EXPECT_FALSE(static_cast<ImageModel*>(both.get())->isLoaded());

    const auto emptyUrl = create(R"({"type": 8, "url": "", "path": "/x/a.png"})");
    json = written(*emptyUrl);
    EXPECT_FALSE(json.contains("url"));
    EXPECT_EQ(json.value("path").toString(), "/x/a.png");
}

// The end marker of the enumeration is ignored and the current choice stays. The factory is shared
// by all tests, so a value kept by mistake would reach the ones that run later.
TEST(ShapeFactoryTest, OnlyTheKnownSmoothingIsKept)
{
    ShapeFactory::instance().setSmoothAlgorithm(QuivraTypes::MAX_SMOOTH_ALGORITHM);
    EXPECT_EQ(ShapeFactory::instance().smoothAlgorithm(), QuivraTypes::NoiseReductionSmooth);
    ShapeFactory::instance().setSmoothAlgorithm(QuivraTypes::NoiseReductionSmooth);
    EXPECT_EQ(ShapeFactory::instance().smoothAlgorithm(), QuivraTypes::NoiseReductionSmooth);
}

// The map lists every path element as a plain point, control points included, so the reader can
// only join them with straight lines and the curves are lost.
TEST(PenModelTest, VariantMapCarriesThePathAsStraightLines)
{
    PenModel pen;
    pen.setPosition(QPointF(0, 0));
    for (const QPointF& p : {QPointF(0, 0), QPointF(10, 0), QPointF(20, 10)})
        pen.addPoint(p);
    QVariantMap map;
    pen.toVariantMap(map);
    const QVariantList points = map.value("points").toList();
    ASSERT_EQ(points.size(), pen.pathCopy().elementCount()); // control points included
    EXPECT_EQ(points.last().toPointF(), QPointF(15, 5));

    PenModel back;
    bool ok = false;
    back.fromVariantMap(map, &ok);
    EXPECT_TRUE(ok);
    const QPainterPath path = back.pathCopy();
    // One line per listed point, less those that repeat the point before.
    ASSERT_EQ(path.elementCount(), points.size() - 1);
    EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(15, 5));
    for (int i = 1; i < path.elementCount(); ++i)
        EXPECT_EQ(path.elementAt(i).type, QPainterPath::LineToElement);
    EXPECT_TRUE(back.points().isEmpty()); // input points are not part of this form
}

TEST(OfficeDocumentModelTest, UrlSignalsOnlyOnChange)
{
    OfficeDocumentModel document;
    QSignalSpy url(&document, &OfficeDocumentModel::urlChanged);
    document.setUrl("https://example.invalid/deck.pdf");
    document.setUrl("https://example.invalid/deck.pdf");
    document.setPath("/tmp/deck.pdf");
    // Three setters but one signal: the second url is a repeat, and a path doesn't count as a
    // change of url.
    EXPECT_EQ(url.count(), 1);
    EXPECT_EQ(document.property("url").toString(), "https://example.invalid/deck.pdf");
    const QJsonObject json = written(document);
    // Unlike an image, a document writes its path even when it also has a url.
    EXPECT_EQ(json.value("path").toString(), "/tmp/deck.pdf");
}
