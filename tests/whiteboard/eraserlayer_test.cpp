// The pixel eraser layer in a real window: shapes painted in stacking order,
// erasers clearing what lies below them.
#include "itemtools.h"

#include "whiteboard/pixelerasableimage.h"


using namespace itemtools;

namespace {

// Shapes hand their drawing to the layer, as the canvas does with finished shapes.
template <typename T>
T* onLayer(T* item, qint64 date)
{
    // Hidden, the item no longer paints itself into the window, so each grabbed pixel comes from
    // the layer. Left visible, a stroke would still look dark where an eraser had cleared it.
    item->setVisible(false);
    item->finishShape();
    item->markDrawn();
    // The date decides the stacking place in the layer. Fixed numbers such as 1000 and 2000 make
    // the order independent of the clock.
    item->model()->setCreationDate(date);
    return item;
}

class EraserLayer : public ::testing::Test
{
protected:
    EraserLayer()
    {
        layer.reset(new PixelErasableImage(window.root()));
        layer->setLayerWidth(640);
        layer->setLayerHeight(480);
    }

    // Declared before the layer, so it is destroyed after it: the layer is a child of this
    // window's root.
    SceneWindow window;
    ItemPtr<PixelErasableImage> layer;
};

} // namespace

TEST_F(EraserLayer, ErasersClearOnlyWhatLiesBelowThem)
{
    auto stroke = penStroke(strokeLine({50, 100}, {550, 100}, 60), window.root(), 10);
    auto eraser = penStroke(strokeLine({300, 20}, {300, 180}, 20), window.root(), 30, Qt::black, QuivraTypes::Eraser);
    layer->addShape(onLayer(stroke.get(), 1000));
    layer->addShape(onLayer(eraser.get(), 2000));
    QImage grab = window.grab();
    EXPECT_TRUE(isWhite(grab.pixel(300, 100)));
    EXPECT_TRUE(isDark(grab.pixel(100, 100)));
    EXPECT_TRUE(isDark(grab.pixel(500, 100)));
    // Just outside the eraser: a width of 30 centred on x 300 clears 285 to 315, and 280 keeps the
    // stroke.
    EXPECT_TRUE(isDark(grab.pixel(280, 100)));

    // A younger stroke paints over the erased place.
    auto younger = penStroke(strokeLine({300, 60}, {300, 140}, 20), window.root(), 10);
    layer->addShape(onLayer(younger.get(), 3000));
    grab = window.grab();
    EXPECT_TRUE(isDark(grab.pixel(300, 100)));

    // An older shape goes below everything already there.
    auto older = fixedShape(QuivraTypes::Rectangle, {400, 80}, {600, 160}, window.root(), Qt::red, 2);
    older->model()->setLineColor(Qt::red);
    // Added last but dated 10, below 1000, 2000 and 3000, so it has to come out first in the list.
    layer->addShape(onLayer(older.get(), 10));
    EXPECT_EQ(layer->shapes().first(), older.get());
    grab = window.grab();
    // Stroke and rectangle overlap here, and dark means the stroke is on top. At y 140 the stroke
    // is out of reach and the red shows.
    EXPECT_TRUE(isDark(grab.pixel(450, 100)));
    EXPECT_TRUE(isRed(grab.pixel(450, 140)));

    // Twice in the layer, once removed: both entries go and the erasure shows again.
    layer->addShape(younger.get());
    // The second add keeps the date 3000 and is not merged with the first entry.
    EXPECT_EQ(layer->shapes().count(younger.get()), 2);
    layer->removeShape(younger.get());
    EXPECT_EQ(layer->shapes().count(younger.get()), 0);
    grab = window.grab();
    EXPECT_TRUE(isWhite(grab.pixel(300, 100)));
    EXPECT_TRUE(isDark(grab.pixel(100, 100)));
}

TEST_F(EraserLayer, EraseSelectionClearsOutlineAndInterior)
{
    auto filled = fixedShape(QuivraTypes::Rectangle, {50, 250}, {300, 420}, window.root(), Qt::black, 2);
    auto selection = fixedShape(QuivraTypes::EraseSelection, {100, 280}, {200, 370}, window.root(), Qt::black, 6);
    layer->addShape(onLayer(filled.get(), 100));
    layer->addShape(onLayer(selection.get(), 5000));
    const QImage grab = window.grab();
    // The selection spans x 100 to 200 and y 280 to 370. The three white points are its interior,
    // its left edge and its top edge; the two dark ones lie in the filled rectangle but outside
    // the selection.
    EXPECT_TRUE(isWhite(grab.pixel(150, 320)));
    EXPECT_TRUE(isWhite(grab.pixel(100, 320)));
    EXPECT_TRUE(isWhite(grab.pixel(150, 280)));
    EXPECT_TRUE(isDark(grab.pixel(70, 260)));
    EXPECT_TRUE(isDark(grab.pixel(250, 400)));
}

TEST_F(EraserLayer, ImagesAreKeptFromLocalPaths)
{
    QTemporaryDir dir;
    const QString path = ffmpegPicture(dir, QStringLiteral("p.png"), QStringLiteral("green"), QSize(16, 16));
    // An empty address and a missing file both leave the list empty, so the one entry counted
    // later is the real picture.
    layer->addImage(QUrl());
    layer->addImage(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_TRUE(layer->images().isEmpty());
    layer->addImage(QUrl::fromLocalFile(path));
    ASSERT_EQ(layer->images().size(), 1);
    EXPECT_EQ(layer->images().first().size(), QSize(16, 16));
}
