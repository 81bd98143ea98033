#pragma once

#include "whiteboard/exportstate.h"
#include "whiteboard/quivratypes.h"
#include "whiteboard/touchslots.h"

#include <QColor>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QImage>
#include <QUrl>
#include <QUuid>
#include <QVector>

#include <map>
#include <memory>
#include <optional>

class DrawingTool;
class GroupedShape;
class IShape;
class ImageExporter;
class MoveTool;
class PDFExporter;
class QTemporaryDir;
class ScreenshotWorker;
class QThread;
class QTimer;
class WhiteboardTool;
class PixelErasableImage;
class QNetworkAccessManager;
class QuivraAPIImpl;
class RemoteImageFetch;
class ResourcesMonitor;
class Settings;
class ShapeModel;
class WhiteboardActionSink;
class WhiteboardPage;

using ShapeId = QUuid;

// The scene item the whiteboard is drawn on, and the owner of a shown board:
// the shape items under their uuids, the drawing settings new shapes take,
// the pixel layer that paints the non-live shapes, the engine interface, the
// saved pages and a pool of prepared pen surfaces. Registered for QML as
// "Whiteboard". Everything runs on the GUI thread.
class WhiteboardCanvas : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool resourcesMonitor READ resourcesMonitor WRITE setResourcesMonitor NOTIFY resourcesMonitorChanged)
    Q_PROPERTY(QuivraTypes::ShapeType currentShape READ currentShape WRITE setCurrentShape NOTIFY currentShapeChanged)
    Q_PROPERTY(double smoothFactor READ smoothFactor WRITE setSmoothFactor NOTIFY smoothFactorChanged)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)
    Q_PROPERTY(int lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor NOTIFY brushColorChanged)
    Q_PROPERTY(bool blurContour READ blurContour WRITE setBlurContour NOTIFY blurContourChanged)
    Q_PROPERTY(QString dumpFolder READ dumpFolder WRITE setDumpFolder NOTIFY dumpFolderChanged)
    Q_PROPERTY(bool transparent READ transparent WRITE setTransparent NOTIFY transparentChanged)
    Q_PROPERTY(IShape* item READ item NOTIFY itemCompleted)
    Q_PROPERTY(int minThickness READ minThickness NOTIFY minThicknessChanged)
    Q_PROPERTY(int maxThickness READ maxThickness NOTIFY maxThicknessChanged)
    Q_PROPERTY(bool flickable READ flickable NOTIFY flickableChanged)
    Q_PROPERTY(QSizeF visibleAreaSize READ visibleAreaSize WRITE setVisibleAreaSize NOTIFY visibleAreaChanged)
    Q_PROPERTY(QPointF visibleAreaPos READ visibleAreaPos WRITE setVisibleAreaPos NOTIFY visibleAreaChanged)
    Q_PROPERTY(bool textEditorActive READ textEditorActive WRITE setTextEditorActive NOTIFY textEditorActiveChanged)
    Q_PROPERTY(bool touchMode READ touchMode WRITE setTouchMode NOTIFY touchModeChanged)
    Q_PROPERTY(bool touchActions READ touchActions WRITE setTouchActions NOTIFY touchActionsChanged)
    Q_PROPERTY(bool hasSelected READ hasSelected NOTIFY hasSelectedChanged)
    Q_PROPERTY(bool undoEnabled READ undoEnabled WRITE setUndoEnabled NOTIFY undoEnabledChanged)
    Q_PROPERTY(bool redoEnabled READ redoEnabled WRITE setRedoEnabled NOTIFY redoEnabledChanged)
    Q_PROPERTY(bool actionInProgress READ actionInProgress WRITE setActionInProgress NOTIFY actionInProgressChanged)
    Q_PROPERTY(bool selecting READ selecting NOTIFY selectingChanged)
    Q_PROPERTY(QQuickItem* drawingItem READ drawingItem WRITE setDrawingItem NOTIFY drawingItemChanged)
public:
    static constexpr int kMinThickness = 2;
    static constexpr int kMaxThickness = 18;
    static constexpr double kEraserLayerZ = 10;
    // The largest box a fitted picture takes, whatever the visible area.
    static constexpr double kMaxImageBoxWidth = 2560;
    static constexpr double kMaxImageBoxHeight = 1440;
    static constexpr int kLongPressMs = 800;
    // A press point that moves further than this is no long press.
    static constexpr double kLongPressSlop = 3;
    static constexpr int kCaptureDelayMs = 500;
    // Desktop captures asked for while one runs wait here, up to this many.
    static constexpr int kMaxQueuedCaptures = 4;

    explicit WhiteboardCanvas(QQuickItem* parent = nullptr);
    ~WhiteboardCanvas() override;

    Q_INVOKABLE bool resourcesMonitor() const { return m_resourcesMonitor != nullptr; }
    void setResourcesMonitor(bool on);
    Q_INVOKABLE QuivraTypes::ShapeType currentShape() const { return m_currentShape; }
    // Replaces the current tool by the one of the type.
    Q_INVOKABLE void setCurrentShape(QuivraTypes::ShapeType type);
    Q_INVOKABLE double smoothFactor() const { return m_smoothFactor; }
    Q_INVOKABLE void setSmoothFactor(double value);
    Q_INVOKABLE int smoothStretchSize() const { return m_smoothStretchSize; }
    Q_INVOKABLE void setSmoothStretchSize(int value) { m_smoothStretchSize = value; }
    Q_INVOKABLE int smoothBackwardMatch() const { return m_smoothBackwardMatch; }
    Q_INVOKABLE void setSmoothBackwardMatch(int value) { m_smoothBackwardMatch = value; }
    Q_INVOKABLE int lineWidth() const { return m_lineWidth; }
    Q_INVOKABLE void setLineWidth(int value);
    Q_INVOKABLE QColor lineColor() const { return m_lineColor; }
    Q_INVOKABLE void setLineColor(const QColor& color);
    Q_INVOKABLE QColor brushColor() const { return m_brushColor; }
    Q_INVOKABLE void setBrushColor(const QColor& color);
    bool blurContour() const { return m_blurContour; }
    void setBlurContour(bool blur);
    QString dumpFolder() const;
    void setDumpFolder(const QString& path);
    bool transparent() const { return m_transparent; }
    void setTransparent(bool transparent);
    IShape* item() const;
    int minThickness() const { return kMinThickness; }
    int maxThickness() const { return kMaxThickness; }
    bool flickable() const { return m_flickable; }
    QSizeF visibleAreaSize() const { return m_visibleAreaSize; }
    void setVisibleAreaSize(const QSizeF& size);
    QPointF visibleAreaPos() const { return m_visibleAreaPos; }
    void setVisibleAreaPos(const QPointF& pos);
    bool textEditorActive() const { return m_textEditorActive; }
    void setTextEditorActive(bool active);
    bool touchMode() const { return m_touchMode; }
    void setTouchMode(bool on);
    bool touchActions() const { return m_touchActions; }
    void setTouchActions(bool on);
    bool hasSelected() const { return m_hasSelected; }
    Q_INVOKABLE bool undoEnabled() const { return m_undoEnabled; }
    void setUndoEnabled(bool enabled);
    Q_INVOKABLE bool redoEnabled() const { return m_redoEnabled; }
    void setRedoEnabled(bool enabled);
    bool actionInProgress() const;
    void setActionInProgress(bool value);
    Q_INVOKABLE bool selecting() const { return m_selecting; }
    void setSelecting(bool selecting);
    Q_INVOKABLE QQuickItem* drawingItem() const { return m_drawingItem; }
    Q_INVOKABLE void setDrawingItem(QQuickItem* drawingItem);

    Q_INVOKABLE void addShape(IShape* shape, bool notify = true);
    Q_INVOKABLE void deleteItem(IShape* shape, bool notify = true);
    Q_INVOKABLE void clean(bool notify = true);
    Q_INVOKABLE void clearCurrentDrawing();
    Q_INVOKABLE void cleanSelection();
    Q_INVOKABLE IShape* getShape(ShapeId id) const;
    Q_INVOKABLE int getShapesNumber() const { return m_shapes.size(); }
    Q_INVOKABLE bool isToolSelected() const { return m_currentShape != QuivraTypes::None; }
    Q_INVOKABLE bool currentSelectionInProgress() const;
    Q_INVOKABLE void addImage(QUrl target, QPointF position = QPointF(0, 0), bool centerAtPosition = false);
    Q_INVOKABLE void addOfficeDocument(QUrl target, QPointF position = QPointF(0, 0), bool centerAtPosition = false);
    Q_INVOKABLE void newPage();
    Q_INVOKABLE void reloadPage();
    // Lets pointer input pass through the canvas's window while true.
    Q_INVOKABLE void clickThrough(bool transparent);
    Q_INVOKABLE void shapeClicked(IShape* shape);
    Q_INVOKABLE void shapeReleased(IShape* shape);
    Q_INVOKABLE QQuickItem* rubbishBin() const { return m_rubbishBin; }
    Q_INVOKABLE void setRubbishBin(QQuickItem* rubbishBin) { m_rubbishBin = rubbishBin; }
    Q_INVOKABLE bool shapeOverRubbishBin(IShape* shape, QPointF point);
    Q_INVOKABLE IShape* nextShapeInDepth(IShape* pressedShape, QPointF relativePos);
    Q_INVOKABLE void createCanvasSurface(int numSurfaces = 0);
    Q_INVOKABLE void standUpSurface() {}
    Q_INVOKABLE void setSurfaceReady() {}
    Q_INVOKABLE double maxCurrentZ() const;
    Q_INVOKABLE void updatePosition(IShape* shape, int x = 0, int y = 0);
    Q_INVOKABLE void endUpdatePosition(IShape* shape);
    Q_INVOKABLE void updateTransformation(IShape* shape);
    Q_INVOKABLE void endTransformation(IShape* shape);
    Q_INVOKABLE void updateText(IShape* shape, QString text);
    Q_INVOKABLE void updateSize(IShape* shape);
    Q_INVOKABLE void lock(IShape* shape);
    Q_INVOKABLE void unlock(IShape* shape);

    // Pen input the interface forwards, in global coordinates.
    Q_INVOKABLE void penPressEvent(QPointF point);
    Q_INVOKABLE void penMoveEvent(QPointF point);
    Q_INVOKABLE void penReleaseEvent(QPointF point);

    Q_INVOKABLE void saveAsPDF(QUrl target, QStringList source);
    Q_INVOKABLE void cancelExportToPDF();
    Q_INVOKABLE bool isExportingPDF() const;
    Q_INVOKABLE void saveAsImage(QSize targetSize, QString identifier = QString(), QUrl target = QUrl());
    Q_INVOKABLE void saveSnapshot(QUrl target);
    Q_INVOKABLE void attachDesktopScreenshot();
    Q_INVOKABLE QUrl picturesLocation() const;

    WhiteboardTool* currentTool() const { return m_currentTool; }
    DrawingTool* penTool() const { return m_penTool; }
    // The visible area, or the canvas's own size until the viewer reports one.
    QSizeF effectiveVisibleAreaSize() const;
    // The private folder desktop captures are written to before they are added.
    QString captureFolder() const;

    // For the engine interface and the whiteboard manager.
    void setListener(QObject* listener);
    // Also drops the pictures still loading or downloading, ending their
    // actions while the old listener still hears it.
    bool detachListeners();
    // The listener connected last, until detachListeners.
    QObject* listener() const { return m_listener.data(); }
    // Takes the model over (see QuivraAPI::addShape).
    void addShapeFromModel(ShapeModel* model, bool notify, bool visible);
    QuivraAPIImpl* engine() const { return m_engine; }
    void registerItem(const QByteArray& id, IShape* item);
    // A placeholder taken off the board this way gets no picture.
    void unregisterItem(IShape* item);
    IShape* takeSurface();
    void giveBackSurface(IShape* item);
    quint16 maxTouchPoints() const { return m_maxTouchPoints; }
    void deleteItems(const QList<IShape*>& items, bool notify);
    void deleteItemById(const QUuid& id, bool notify);
    void replaceShape(const QUuid& id, IShape* newItem);
    QRectF boundsOfShapes(const QList<QUuid>& ids) const;
    QList<IShape*> shapesInArea(const QRectF& area) const;
    void markShapesInArea(const QRectF& area);
    QSizeF fitImageSize(double width, double height) const;
    // Shapes in uuid order.
    QList<IShape*> shapeItems() const { return m_shapes.values(); }
    double pageScale() const { return m_pageScale; }
    const QVector<WhiteboardPage*>& savedPages() const { return m_savedPages; }
    PixelErasableImage* eraserLayer() const { return m_eraserLayer; }
    QColor fillColor() const { return m_fillColor; }
    // Not owned; nothing in the program sets one.
    void setActionSink(WhiteboardActionSink* sink) { m_actionSink = sink; }
    WhiteboardActionSink* actionSink() const { return m_actionSink; }
    // A picture named by a shape's JSON "url": fetched, checked and kept
    // under the model's uuid, then shown. Takes the model over.
    void addRemoteImageModel(ShapeModel* model, bool notify);

Q_SIGNALS:
    void resourcesMonitorChanged();
    void itemCompleted(IShape* shape);
    void screenCaptured(QString filePath, bool done);
    void smoothFactorChanged();
    void lineColorChanged();
    void brushColorChanged();
    void lineWidthChanged();
    void currentShapeChanged();
    void currentTransformChanged();
    void blurContourChanged();
    void transparentChanged();
    void dumpFolderChanged();
    void removeSelection();
    void maxThicknessChanged();
    void minThicknessChanged();
    void flickableChanged(IShape* clickedShape);
    void longPressStarted(QPointF longPressPoint);
    void captureFinished();
    void visibleAreaChanged();
    void pressEvent(QPoint pos);
    void releaseEvent(QPoint pos);
    void selectionChanged(int count);
    void openRubbishBin();
    void closeRubbishBin();
    void textEditorActiveChanged();
    void touchModeChanged();
    void touchActionsChanged();
    void hasSelectedChanged();
    void surfaceReady();
    void surfaceTimerFired();
    void exportToPDFCompleted(QString filePath);
    void exportToPDFFailed();
    void exportToPDFCanceled();
    void loadImageFinished(QByteArray id);
    void touchEventMeasure(double eps);
    void cpuUsage(double percent);
    void cpuProcessUsage(double percent);
    void memoryProcessUsage(int usage);
    void memoryWarning(bool warning);
    void undoEnabledChanged();
    void redoEnabledChanged();
    void exportedAsImage(QString filePath, QString identifier, int width, int height);
    void actionInProgressChanged();
    void selectingChanged();
    void drawingItemChanged();
    void failWhenLoadingImage();
    void penPressed(QPointF pos);
    void penMoved(QPointF pos);
    void penReleased(QPointF pos);

public Q_SLOTS:
    void onShapeClicked(IShape* item);
    void onSelectionChanged(GroupedShape* selection);
    void onShapeStateChanged();
    void onLongPressed();
    void onCaptureDesktopFinish(bool result, QString filePath);
    void onActionStarted();
    void onActionEnded();
    void onPDFExportCompleted(QString filePath);
    void onPDFExportFailed();
    void onPDFExportCanceled();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void touchEvent(QTouchEvent* event) override;

private:
    enum class Wiring { AddShape, LocalImage, DownloadedImage, Document };

    void addLocalImage(QUrl target, QPointF position, bool centerAtPosition);
    void addRemoteImage(QUrl target, QPointF position, bool centerAtPosition);
    // Fetches url into the private folder under model's uuid, then shows the
    // model; ends the action either way.
    void fetchImage(const QUrl& url, ShapeModel* model, bool notify, std::optional<QPointF> position,
                    bool centerAtPosition);
    // Ends the load a local picture's placeholder waits for, without a
    // picture; false when it waits for none.
    bool dropPendingLoad(IShape* placeholder);
    // Drops every picture still coming, so none lands on the board shown next.
    void cancelPendingImages();
    void wire(IShape* shape, Wiring wiring);
    void place(ShapeModel* model, QPointF position, bool centerAtPosition, const QSizeF& size) const;
    bool isMoveTool() const;
    // The current tool when it is the move tool, else null.
    MoveTool* moveTool() const;
    WhiteboardTool* createTool(QuivraTypes::ShapeType type);
    void measureTouchRate(QTouchEvent* event);
    void followLongPress(QTouchEvent* event);
    // Hands the touch points to the tools; false once an eraser point ended it.
    void dispatchTouchPoints(QTouchEvent* event);
    void armLongPress(QPointF point);
    void disarmLongPressFarFrom(QPointF point);
    void finishPDFExport();
    // GUI thread: grabs the screen for the next capture and hands it to a worker.
    void startCapture();
    // Pool thread.
    void writeSnapshot(QString path, QImage image);
    // Announces a new visible area and fits the surface pool to it.
    void followVisibleArea();
    void createDumpFolder();
    void startResourcesMonitor();
    void stopResourcesMonitor();
    // The touch rule of the colour and width writers.
    void applyTouchRule();
    // Emits actionInProgressChanged, after the mutex is released, when the
    // count moved between 0 and 1.
    void changeActionCount(int delta);

    QuivraTypes::ShapeType m_currentShape = QuivraTypes::Pen;
    QMap<QUuid, IShape*> m_shapes; // child items of the canvas
    double m_smoothFactor = 0.9;
    int m_smoothStretchSize = 10;
    int m_smoothBackwardMatch = 2;
    QColor m_lineColor = Qt::black;
    int m_lineWidth = 6;
    QColor m_brushColor = Qt::transparent;
    bool m_blurContour = false;
    std::unique_ptr<Settings> m_settings;
    bool m_transparent = false;
    QColor m_fillColor = Qt::white;
    double m_pageScale = double(0.1f);
    QVector<WhiteboardPage*> m_savedPages; // children of the canvas
    QuivraAPIImpl* m_engine = nullptr;     // child of the canvas
    QPointer<QObject> m_listener;
    bool m_flickable = true;
    QSizeF m_visibleAreaSize{-1, -1};
    QPointF m_visibleAreaPos{0, 0};
    // Window flags saved by the last clickThrough(true).
    std::optional<Qt::WindowFlags> m_savedFlags;
    QSet<QUuid> m_pressedShapes;
    QPointer<QQuickItem> m_rubbishBin;
    std::unique_ptr<ResourcesMonitor> m_resourcesMonitor;
    bool m_textEditorActive = false;
    QVector<IShape*> m_surfaces; // child items of the canvas
    WhiteboardActionSink* m_actionSink = nullptr;
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> m_networkAccessManager;
    // Pictures still coming; each ends its one action on its result or when
    // cancelPendingImages drops it. Downloads, each with the model it is for
    // (the fetch is a child of the canvas):
    std::map<RemoteImageFetch*, std::unique_ptr<ShapeModel>> m_pendingFetches;
    // Local loads, by the placeholder item that waits.
    struct PendingLoad
    {
        QMetaObject::Connection loaded;
        bool copied = false; // the picture was copied into the private folder
    };
    QHash<IShape*, PendingLoad> m_pendingLoads;
    bool m_hasSelected = false;
    QSet<IShape*> m_selectedShapes;
    bool m_touchMode = true;
    bool m_touchActions = true;
    quint16 m_maxTouchPoints = 10;
    bool m_undoEnabled = false;
    bool m_redoEnabled = false;
    bool m_selecting = false;
    QQuickItem* m_drawingItem = nullptr;
    int m_actionCount = 0;
    mutable QMutex m_actionMutex; // guards m_actionCount
    PixelErasableImage* m_eraserLayer = nullptr; // child item

    // Runs the desktop captures' workers; stopped and joined first on destruction.
    std::unique_ptr<QThread> m_workerThread;
    WhiteboardTool* m_currentTool = nullptr; // owned, deleted before the items
    DrawingTool* m_penTool = nullptr;        // owned, deleted before the items
    QTimer* m_longPressTimer = nullptr;      // child
    QPointF m_longPressPoint;
    TouchSlots m_touchSlots;
    PDFExporter* m_pdfExporter = nullptr;     // owned while an export runs
    ImageExporter* m_imageExporter = nullptr; // owned while an export runs
    // Snapshot writes still on the pool.
    ExportStatePtr m_snapshotJobs = std::make_shared<ExportState>();
    std::unique_ptr<QTemporaryDir> m_captureDir; // 0700, made at the first capture
    // The capture on the worker thread; deleted there once finished.
    QPointer<ScreenshotWorker> m_captureWorker;
    bool m_captureRunning = false;
    int m_queuedCaptures = 0;
    bool m_captureQueueFullLogged = false;
};
