#pragma once

// Shape items built the way the factory builds them, and a real window on
// the OpenGL scene graph to grab what they draw.

#include "whiteboard/fixedshapeitem.h"
#include "whiteboard/penitem.h"
#include "whiteboard/shapefactory.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>

namespace itemtools {

// Items release their models with deleteLater; this runs those deletions.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct ItemDeleter
{
    void operator()(QQuickItem* item) const
    {
        delete item;
        flushDeletes();
    }
};
template <typename T>
using ItemPtr = std::unique_ptr<T, ItemDeleter>;

template <typename T>
ItemPtr<T> createItem(QuivraTypes::ShapeType type, QQuickItem* parent = nullptr)
{
    auto* item = dynamic_cast<T*>(ShapeFactory::instance().createItem(type, parent));
    EXPECT_NE(item, nullptr) << "type " << type;
    return ItemPtr<T>(item);
}

// A two-point shape with its points given in item coordinates.
template <typename T = FixedShapeItem>
ItemPtr<T> fixedShape(QuivraTypes::ShapeType type, QPointF start, QPointF end, QQuickItem* parent = nullptr,
                      QColor brush = Qt::transparent, int width = 6)
{
    ItemPtr<T> item = createItem<T>(type, parent);
    FixedShapeModel* model = item->shapeModel();
    model->setLineColor(Qt::black);
    model->setLineWidth(width);
    model->setBrushColor(brush);
    model->setPosition(QPointF(0, 0));
    model->setSize(QSizeF(std::max(start.x(), end.x()) + 40, std::max(start.y(), end.y()) + 40));
    model->setStartPoint(start);
    model->setEndPoint(end);
    return item;
}

// A pen stroke placed at the canvas origin, fed point by point.
inline ItemPtr<PenItem> penStroke(const QVector<QPointF>& points, QQuickItem* parent = nullptr, int width = 6,
                                  QColor color = Qt::black, QuivraTypes::ShapeType type = QuivraTypes::Pen)
{
    ItemPtr<PenItem> item = createItem<PenItem>(type, parent);
    PenModel* model = item->shapeModel();
    model->setLineColor(color);
    model->setLineWidth(width);
    model->setBrushColor(Qt::transparent);
    model->setPosition(QPointF(0, 0));
    model->setSize(QSizeF(2000, 2000));
    for (const QPointF& p : points)
        item->addPoint(p);
    return item;
}

inline QVector<QPointF> strokeLine(QPointF from, QPointF to, int count)
{
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.append(from + (to - from) * (double(i) / (count - 1)));
    return points;
}

// A picture of one colour made by ffmpeg.
inline QString ffmpegPicture(const QTemporaryDir& dir, const QString& name, const QString& colour, QSize size)
{
    const QString path = dir.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("color=c=%1:s=%2x%3").arg(colour).arg(size.width()).arg(size.height()), "-frames:v",
                  "1", path});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return path;
}

inline bool isDark(QRgb c)
{
    return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90;
}

inline bool isRed(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80;
}

inline bool isWhite(QRgb c)
{
    return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240;
}

// A white window on the OpenGL scene graph; items are placed on its content item.
class SceneWindow
{
public:
    explicit SceneWindow(QSize size = QSize(640, 480))
    {
        // Mesa unloads its driver at exit, which hides the driver's own leaks
        // from the suppression list; keep it mapped.
        static void* driver =
            dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        Q_UNUSED(driver);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setColor(Qt::white);
        view.resize(size);
        QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(swapped.count() > 0 || swapped.wait(10000));
    }
    QQuickItem* root() { return view.contentItem(); }
    QImage grab()
    {
        QCoreApplication::processEvents();
        return view.grabWindow().convertToFormat(QImage::Format_RGB32);
    }

    QQuickView view;
};

// Feeds a stroke point by point with a repaint every few points, as while drawing.
inline void drawWithRepaints(SceneWindow& window, PenItem* pen, const QVector<QPointF>& points, int every = 25)
{
    for (int i = 0; i < points.size(); ++i) {
        pen->addPoint(points.at(i));
        if (i % every == every - 1)
            window.grab();
    }
}

} // namespace itemtools
