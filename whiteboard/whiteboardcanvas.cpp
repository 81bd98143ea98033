/*
 * Runs the board: it keeps the registered shapes by uuid, routes mouse, pen and touch input to a
 * current tool and a pen tool, and reports changes through the engine to listeners. New shapes are
 * wired to the engine, registered and then announced. Shapes other than pictures, texts and notes
 * are hidden as items and shown by the eraser layer. A counter tracks running actions; a tool
 * action or a picture insertion also locks undo, so each start needs exactly one end on whatever
 * path it finishes. Downloads, picture loads, exports and captures finish later, and the
 * destructor stops them before it takes down what they use.
 */
#include "whiteboard/whiteboardcanvas.h"

#include "whiteboard/boardfiles.h"
#include "whiteboard/drawingtool.h"
#include "whiteboard/groupedshape.h"
#include "whiteboard/imageexporter.h"
#include "whiteboard/movetool.h"
#include "whiteboard/pdfexporter.h"
#include "whiteboard/peninputevent.h"
#include "whiteboard/postittool.h"
#include "whiteboard/screenshotworker.h"
#include "whiteboard/texttool.h"
#include "whiteboard/imagemodel.h"
#include "whiteboard/ishape.h"
#include "whiteboard/officedocumentmodel.h"
#include "whiteboard/pixelerasableimage.h"
#include "whiteboard/quivraapiimpl.h"
#include "whiteboard/quivraapilistener.h"
#include "whiteboard/remoteimagefetch.h"
#include "whiteboard/resourcesmonitor.h"
#include "whiteboard/settings.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/shapegeometry.h"
#include "whiteboard/whiteboardactionsink.h"
#include "whiteboard/whiteboardimagestore.h"
#include "whiteboard/whiteboardlog.h"
#include "whiteboard/whiteboardpage.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTouchEvent>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kDumpFolderKey = QStringLiteral("quivraDumpFolder");
const QString kSmoothAlgorithmKey = QStringLiteral("smoothAlgorithm");
const QString kPageScaleKey = QStringLiteral("pageScale");

// Shapes of these types stay visible as items of their own; registerItem hides the others and
// hands them to the eraser layer.
bool isLiveType(int type)
{
    return type == QuivraTypes::Image || type == QuivraTypes::Text || type == QuivraTypes::PostIt;
}

// The selection group a shape is, or null.
GroupedShape* asGroup(IShape* shape)
{
    // Both the type and the class must fit. An item that only claims the group type also gives
    // null, and callers such as updateSize treat that case separately.
    if (!shape || shape->type() != QuivraTypes::GroupedShape)
        return nullptr;
    return dynamic_cast<GroupedShape*>(shape);
}

// The local file a target names: a file URL, or a URL without a scheme.
QString localPath(const QUrl& target)
{
    if (target.isLocalFile())
        return target.toLocalFile();
    if (target.scheme().isEmpty())
        return target.path();
    return QString();
}

// Touch-rate measurement, shared by every canvas; GUI thread only.
double g_touchSequenceStart = 0;
double g_touchSampleCount = 0;

// Touch point flags of a pen's eraser end.
constexpr int kPenFlag = 0x0001;
constexpr int kEraserFlag = 0x1000;

bool isEraserPoint(const QTouchEvent::TouchPoint& point)
{
    // Both bits must be set: 0x1001 is the eraser end, while 0x0001 alone is the ordinary tip.
    const int flags = int(point.flags());
    return (flags & kPenFlag) && (flags & kEraserFlag);
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

// A file name part that cannot leave the folder it is put in.
QString safeBaseName(const QString& text)
{
    // "../my board.png" becomes "my_board.png": the folders are cut off first, then each character
    // outside ASCII letters, digits, '-', '_' and '.' turns into an underscore.
    QString name = QFileInfo(text).fileName();
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_')
            && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    // Leading dots go, so ".hidden" becomes "hidden". A name made only of dots ends up empty.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name;
}

} // namespace

// The order matters: settings come first because the dump folder and the stored values need them,
// and the tools are connected only once the engine exists, since onActionStarted and onActionEnded
// emit through it.
WhiteboardCanvas::WhiteboardCanvas(QQuickItem* parent)
    : QQuickItem(parent)
    , m_networkAccessManager(nullptr, [](QNetworkAccessManager* manager) {
        // Deferred deletion lets code still running in one of the manager's signals return before
        // the manager goes.
        if (manager)
            manager->deleteLater();
    })
{
    // The native event filter reaches the canvas as a QObject at this address.
    Q_ASSERT(static_cast<QObject*>(this) == reinterpret_cast<QObject*>(this));
    setObjectName(QStringLiteral("whiteboard"));
    m_settings = std::make_unique<Settings>();
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
    // Only created here; startCapture starts the thread with the first desktop capture.
    m_workerThread = std::make_unique<QThread>();
    m_workerThread->setObjectName(QStringLiteral("WhiteboardCapture"));
    m_currentTool = new DrawingTool(this);
    m_penTool = new DrawingTool(this);
    m_longPressTimer = new QTimer(this);
    m_longPressTimer->setSingleShot(true);
    connect(m_longPressTimer, &QTimer::timeout, this, &WhiteboardCanvas::onLongPressed);

    m_engine = new QuivraAPIImpl(this);
    Q_EMIT lineColorChanged();
    Q_EMIT brushColorChanged();
    Q_EMIT currentShapeChanged();
    Q_EMIT blurContourChanged();
    Q_EMIT transparentChanged();
    Q_EMIT lineWidthChanged();

    createDumpFolder();

    bool ok = false;
    // A setting that is absent or not a number leaves ok false, and the current algorithm stays.
    // The page scale below follows the same rule and also refuses 0.
    const int algorithm = m_settings->value(kSmoothAlgorithmKey).toInt(&ok);
    if (ok && algorithm != ShapeFactory::instance().smoothAlgorithm())
        ShapeFactory::instance().setSmoothAlgorithm(QuivraTypes::SmoothAlgorithm(algorithm));
    const double scale = m_settings->value(kPageScaleKey).toDouble(&ok);
    if (ok && scale != 0)
        m_pageScale = scale;

    m_networkAccessManager.reset(new QNetworkAccessManager);
    // The first current tool counts its actions like every later one.
    for (WhiteboardTool* tool : {static_cast<WhiteboardTool*>(m_penTool), m_currentTool}) {
        connect(tool, &WhiteboardTool::actionStart, this, &WhiteboardCanvas::onActionStarted);
        connect(tool, &WhiteboardTool::actionEnd, this, &WhiteboardCanvas::onActionEnded);
    }
    startResourcesMonitor();
    connect(m_resourcesMonitor.get(), &ResourcesMonitor::memoryWarning, this, &WhiteboardCanvas::memoryWarning);

    m_eraserLayer = new PixelErasableImage(this);
    m_eraserLayer->setZ(kEraserLayerZ);
    // The layer keeps a size of its own, so each change of the canvas has to be passed on.
    connect(this, &QQuickItem::widthChanged, this, [this] { m_eraserLayer->setLayerWidth(width()); });
    connect(this, &QQuickItem::heightChanged, this, [this] { m_eraserLayer->setLayerHeight(height()); });
}

// Takes things down in order of dependence: first the pending pictures, then the capture thread,
// the exporters and the snapshot jobs, which may still use the canvas, then the tools, and only
// after them the engine they signal through. Settings are written before their object is released.
WhiteboardCanvas::~WhiteboardCanvas()
{
    // Pictures still coming: no result may reach a canvas being torn down.
    for (auto& pending : m_pendingFetches)
        delete pending.first;
    m_pendingFetches.clear();
    // Only the connection is cut. The placeholder items are children of the canvas and go with it,
    // and no action end is reported any more.
    for (const PendingLoad& pending : qAsConst(m_pendingLoads))
        QObject::disconnect(pending.loaded);
    m_pendingLoads.clear();
    // quit lets a running capture finish and wait blocks until it has. On a thread that was never
    // started both return at once.
    m_workerThread->quit();
    m_workerThread->wait();
    // A capture the stopped thread did not reach.
    delete m_captureWorker.data();
    m_workerThread.reset();
    // The export jobs must not outlive what they read.
    if (m_pdfExporter) {
        // Disconnected before cancel, so the cancellation cannot reach onPDFExportCanceled, which
        // deletes the exporter itself.
        m_pdfExporter->disconnect(this);
        m_pdfExporter->cancel();
        delete m_pdfExporter;
        m_pdfExporter = nullptr;
    }
    if (m_imageExporter) {
        m_imageExporter->disconnect(this);
        m_imageExporter->cancel();
        delete m_imageExporter;
        m_imageExporter = nullptr;
    }
    // Snapshot jobs run in the global pool and call writeSnapshot on this canvas, so it has to
    // wait for them here.
    m_snapshotJobs->waitForJobs();
    for (WhiteboardTool* tool : {m_currentTool, static_cast<WhiteboardTool*>(m_penTool)}) {
        // Unlike in setCurrentShape, the tools are cut off before they are deleted, so an action
        // they close on the way out no longer calls back into the canvas.
        tool->disconnect(this);
        delete tool;
    }
    m_currentTool = nullptr;
    m_penTool = nullptr;
    m_settings->setValue(kSmoothAlgorithmKey, int(ShapeFactory::instance().smoothAlgorithm()));
    m_settings->setValue(kPageScaleKey, m_pageScale);
    m_settings.reset();
    delete m_engine;
    m_engine = nullptr;
    stopResourcesMonitor();
    m_networkAccessManager.reset();
    // Pages put aside by newPage and never reloaded are still owned by this list.
    qDeleteAll(m_savedPages);
    m_savedPages.clear();
    // The items, the surfaces and the layer go with the canvas as its children.
}

void WhiteboardCanvas::createDumpFolder()
{
    QDir documents(boardfiles::knownFolderLocation(QStandardPaths::DocumentsLocation));
    if (!documents.exists(QStringLiteral("quivra_dumps")))
        documents.mkpath(QStringLiteral("quivra_dumps"));
    const QString path = QFileInfo(documents.filePath(QStringLiteral("quivra_dumps"))).absoluteFilePath();
    // The path is stored only when it differs from the saved one and the folder can be made;
    // mkpath also succeeds for a folder that already exists. The signal at the end goes out in
    // either case.
    if (path != dumpFolder()) {
        if (QDir::root().mkpath(path)) {
            m_settings->setValue(kDumpFolderKey, path);
            Q_EMIT dumpFolderChanged();
        } else {
            qWarning().noquote() << "Error creating " << path;
        }
    }
    Q_EMIT dumpFolderChanged();
}

QString WhiteboardCanvas::dumpFolder() const
{
    // The settings are released during destruction; after that the answer is an empty string.
    return m_settings ? m_settings->value(kDumpFolderKey).toString() : QString();
}

void WhiteboardCanvas::setDumpFolder(const QString& path)
{
    if (path == dumpFolder())
        return;
    // The folder is made before the path is stored, so a path that cannot be created leaves the
    // old setting in place.
    if (!QDir::root().mkpath(path)) {
        qWarning().noquote() << "Error creating " << path;
        return;
    }
    m_settings->setValue(kDumpFolderKey, path);
    Q_EMIT dumpFolderChanged();
}

void WhiteboardCanvas::startResourcesMonitor()
{
    m_resourcesMonitor = std::make_unique<ResourcesMonitor>();
    connect(m_resourcesMonitor.get(), &ResourcesMonitor::cpuUsage, this, &WhiteboardCanvas::cpuUsage);
    connect(m_resourcesMonitor.get(), &ResourcesMonitor::cpuProcessUsage, this, &WhiteboardCanvas::cpuProcessUsage);
    connect(m_resourcesMonitor.get(), &ResourcesMonitor::memoryProcessUsage, this,
            &WhiteboardCanvas::memoryProcessUsage);
    m_resourcesMonitor->start();
}

void WhiteboardCanvas::stopResourcesMonitor()
{
    if (!m_resourcesMonitor)
        return;
    // Stopped and disconnected before it is destroyed, so the canvas gets no further readings from
    // a monitor on its way out.
    m_resourcesMonitor->stop();
    m_resourcesMonitor->disconnect(this);
    m_resourcesMonitor.reset();
}

// The monitor's existence is itself the on/off state: asking for the state already reached does
// nothing, and touchEvent measures the touch rate only while a monitor exists.
void WhiteboardCanvas::setResourcesMonitor(bool on)
{
    if (!on && m_resourcesMonitor)
        stopResourcesMonitor();
    else if (on && !m_resourcesMonitor)
        startResourcesMonitor();
}

void WhiteboardCanvas::setCurrentShape(QuivraTypes::ShapeType type)
{
    // Runs before the comparison, so picking the same tool again still turns touch mode back on.
    applyTouchRule();
    if (type == m_currentShape)
        return;
    m_currentShape = type;
    if (m_currentTool) {
        // Reset drops what the old tool has not finished before the tool goes.
        m_currentTool->reset();
        // Destroyed while still connected: a selection the reset has to keep
        // closes its action on the way out instead of locking undo for good.
        delete m_currentTool;
    }
    m_currentTool = createTool(type);
    Q_EMIT currentShapeChanged();
    Q_EMIT flickableChanged(nullptr);
    // Connections belong to one tool and vanish with it, so each new tool has to be linked again,
    // to the action counter and to a sink if one is attached.
    connect(m_currentTool, &WhiteboardTool::actionStart, this, &WhiteboardCanvas::onActionStarted);
    connect(m_currentTool, &WhiteboardTool::actionEnd, this, &WhiteboardCanvas::onActionEnded);
    if (m_actionSink) {
        connect(m_currentTool, &WhiteboardTool::shapeStart, m_actionSink, &WhiteboardActionSink::sendShapeStart);
        connect(m_currentTool, &WhiteboardTool::shapeUpdate, m_actionSink, &WhiteboardActionSink::sendShapeUpdate);
        connect(m_currentTool, &WhiteboardTool::shapeEnd, m_actionSink, &WhiteboardActionSink::sendShapeEnd);
        connect(m_currentTool, &WhiteboardTool::shapeReset, m_actionSink, &WhiteboardActionSink::sendShapeReset);
    }
}

WhiteboardTool* WhiteboardCanvas::createTool(QuivraTypes::ShapeType type)
{
    // Several shape types share a tool class. A type not listed gets a tool as well, so
    // m_currentTool is not left null, which the event handlers and clean rely on when they call it
    // unchecked.
    switch (type) {
    case QuivraTypes::Pen:
    case QuivraTypes::Rectangle:
    case QuivraTypes::Polygon:
    case QuivraTypes::Ellipse:
    case QuivraTypes::Line:
    case QuivraTypes::Arrow:
    case QuivraTypes::Highlight:
    case QuivraTypes::Eraser:
    case QuivraTypes::EraseSelection:
        return new DrawingTool(this);
    case QuivraTypes::Move:
    case QuivraTypes::Selection:
        return new MoveTool(this);
    case QuivraTypes::Text:
        return new TextTool(this);
    case QuivraTypes::PostIt:
        return new PostitTool(this);
    default:
        return new NoneTool(this);
    }
}

void WhiteboardCanvas::applyTouchRule()
{
    // With touch actions on and touch mode off, touchEvent passes no points to the tools. Choosing
    // a tool, line width or colour switches touch mode on again so that the choice can be used.
    if (m_touchActions && !m_touchMode) {
        m_touchMode = true;
        Q_EMIT touchModeChanged();
    }
}

void WhiteboardCanvas::setSmoothFactor(double value)
{
    if (value == m_smoothFactor)
        return;
    m_smoothFactor = value;
    Q_EMIT smoothFactorChanged();
}

void WhiteboardCanvas::setLineWidth(int value)
{
    applyTouchRule();
    if (value == m_lineWidth)
        return;
    m_lineWidth = value;
    Q_EMIT lineWidthChanged();
}

void WhiteboardCanvas::setLineColor(const QColor& color)
{
    applyTouchRule();
    if (color == m_lineColor)
        return;
    m_lineColor = color;
    Q_EMIT lineColorChanged();
}

void WhiteboardCanvas::setBrushColor(const QColor& color)
{
    applyTouchRule();
    if (color == m_brushColor)
        return;
    m_brushColor = color;
    Q_EMIT brushColorChanged();
}

void WhiteboardCanvas::setBlurContour(bool blur)
{
    if (blur == m_blurContour)
        return;
    m_blurContour = blur;
    Q_EMIT blurContourChanged();
}

void WhiteboardCanvas::setTransparent(bool transparent)
{
    if (transparent == m_transparent)
        return;
    m_transparent = transparent;
    // updatePaintNode reads this colour, so update() has to follow for the new fill to appear.
    m_fillColor = transparent ? QColor(Qt::transparent) : QColor(Qt::white);
    update();
    Q_EMIT transparentChanged();
}

IShape* WhiteboardCanvas::item() const
{
    return m_shapes.isEmpty() ? nullptr : m_shapes.last();
}

void WhiteboardCanvas::setVisibleAreaSize(const QSizeF& size)
{
    m_visibleAreaSize = size;
    followVisibleArea();
}

void WhiteboardCanvas::setVisibleAreaPos(const QPointF& pos)
{
    m_visibleAreaPos = pos;
    followVisibleArea();
}

// Neither setter compares old and new values, so each call signals, repaints the registered shapes
// and moves the spare surfaces.
void WhiteboardCanvas::followVisibleArea()
{
    Q_EMIT visibleAreaChanged();
    for (IShape* shape : qAsConst(m_shapes))
        shape->update();
    // Surfaces cover the visible area, where the next strokes start.
    for (IShape* surface : qAsConst(m_surfaces)) {
        surface->moveTo(m_visibleAreaPos);
        surface->setShapeSize(m_visibleAreaSize);
        surface->update();
    }
}

void WhiteboardCanvas::setTextEditorActive(bool active)
{
    if (active == m_textEditorActive)
        return;
    m_textEditorActive = active;
    Q_EMIT textEditorActiveChanged();
}

void WhiteboardCanvas::setTouchMode(bool on)
{
    if (on == m_touchMode)
        return;
    m_touchMode = on;
    Q_EMIT touchModeChanged();
}

void WhiteboardCanvas::setTouchActions(bool on)
{
    if (on == m_touchActions)
        return;
    m_touchActions = on;
    Q_EMIT touchActionsChanged();
}

void WhiteboardCanvas::setUndoEnabled(bool enabled)
{
    if (enabled == m_undoEnabled)
        return;
    m_undoEnabled = enabled;
    Q_EMIT undoEnabledChanged();
}

void WhiteboardCanvas::setRedoEnabled(bool enabled)
{
    if (enabled == m_redoEnabled)
        return;
    m_redoEnabled = enabled;
    Q_EMIT redoEnabledChanged();
}

bool WhiteboardCanvas::actionInProgress() const
{
    QMutexLocker locker(&m_actionMutex);
    return m_actionCount > 0;
}

// Counts overlapping actions and signals only when the board turns busy or idle. Two overlapping
// actions take the count through 0, 1, 2, 1, 0, and only the first and last steps emit. An end
// without a start is ignored, so the count never drops below zero.
void WhiteboardCanvas::changeActionCount(int delta)
{
    bool flipped = false;
    {
        QMutexLocker locker(&m_actionMutex);
        if (delta > 0) {
            flipped = m_actionCount == 0;
            ++m_actionCount;
        } else if (m_actionCount > 0) {
            --m_actionCount;
            flipped = m_actionCount == 0;
        }
    }
    // Outside the lock, so a receiver may start or end an action itself.
    if (flipped)
        Q_EMIT actionInProgressChanged();
}

void WhiteboardCanvas::setActionInProgress(bool value)
{
    // The flag is a step, not a state: two calls with true need two with false. Undo stays
    // untouched, unlike in onActionStarted.
    changeActionCount(value ? 1 : -1);
}

void WhiteboardCanvas::onActionStarted()
{
    // The lock goes out for each start, nested ones included, whereas the counter's own signal
    // marks only the first. A listener that keeps a lock depth must therefore count these.
    Q_EMIT m_engine->lockUndoRedo();
    changeActionCount(1);
}

void WhiteboardCanvas::onActionEnded()
{
    // Pairs with one onActionStarted. An end that is skipped leaves the count raised and a
    // listener's undo lock unmatched.
    Q_EMIT m_engine->unlockUndoRedo();
    changeActionCount(-1);
}

void WhiteboardCanvas::setSelecting(bool selecting)
{
    if (selecting == m_selecting)
        return;
    m_selecting = selecting;
    Q_EMIT selectingChanged();
}

void WhiteboardCanvas::setDrawingItem(QQuickItem* drawingItem)
{
    m_drawingItem = drawingItem;
    Q_EMIT drawingItemChanged();
}

QSGNode* WhiteboardCanvas::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    // The node is rebuilt on each paint, so changes of size or fill need no tracking. The returned
    // node belongs to the scene graph until it is passed in here again.
    delete oldNode;
    auto* node = new QSGSimpleRectNode(boundingRect(), m_fillColor);
    return node;
}

void WhiteboardCanvas::registerItem(const QByteArray& id, IShape* item)
{
    if (!item)
        return;
    // An entry with the same uuid would be replaced silently, so addShape deals with an earlier
    // holder before it comes here.
    m_shapes.insert(QUuid(id), item);
    if (!isLiveType(item->type())) {
        item->setVisible(false);
        m_eraserLayer->addShape(item);
    }
    Q_EMIT itemCompleted(item);
    // Keeps the layer at or above the items: with the layer at 5, an item at 7 moves it to 8,
    // while one at 5 changes nothing. maxCurrentZ depends on this.
    if (item->z() > m_eraserLayer->z())
        m_eraserLayer->setZ(item->z() + 1);
}

// Undoes registerItem and, for a picture still loading, also drops the load and ends its action.
// The item itself is not deleted; that is left to the caller.
void WhiteboardCanvas::unregisterItem(IShape* item)
{
    if (!item)
        return;
    m_shapes.remove(QUuid(item->id()));
    if (!isLiveType(item->type()))
        m_eraserLayer->removeShape(item);
    dropPendingLoad(item);
}

double WhiteboardCanvas::maxCurrentZ() const
{
    // Since registerItem lifts the layer over each higher item, its z stands for the highest one
    // without a search through the shapes.
    return m_eraserLayer->z();
}

IShape* WhiteboardCanvas::getShape(ShapeId id) const
{
    return m_shapes.value(id, nullptr);
}

bool WhiteboardCanvas::isMoveTool() const
{
    return m_currentShape == QuivraTypes::Move || m_currentShape == QuivraTypes::Selection;
}

MoveTool* WhiteboardCanvas::moveTool() const
{
    // Null whenever another kind of tool is active, so callers can ask and test in one step.
    return isMoveTool() ? qobject_cast<MoveTool*>(m_currentTool) : nullptr;
}

bool WhiteboardCanvas::currentSelectionInProgress() const
{
    MoveTool* tool = moveTool();
    return tool && tool->selectionInProgress();
}

// Links a shape's signals to the engine and the canvas. The lambdas use the shape as context and
// so end with it, and the direct connections let the engine hear of a change before the emitting
// call goes on. The wiring kind tells how the shape came in and so which links it needs.
void WhiteboardCanvas::wire(IShape* shape, Wiring wiring)
{
    connect(shape, &IShape::clicked, this, &WhiteboardCanvas::onShapeClicked);
    connect(
        shape, &IShape::updated, shape,
        [this](QString id, ShapeProperties properties, bool notify) {
            m_engine->notifyShapeUpdated(QUuid(id), properties, notify);
        },
        Qt::DirectConnection);
    connect(
        shape, &IShape::trasformed, shape,
        [this](QString id, ShapeTransform transform, bool notify) {
            m_engine->notifyShapeTransformed(QUuid(id), transform, notify);
        },
        Qt::DirectConnection);
    connect(
        shape, &IShape::multipleTrasformed, shape,
        [this](QList<QUuid> ids, QList<ShapeTransform> transforms, bool notify) {
            m_engine->notifyShapesTransformed(ids, transforms, notify);
        },
        Qt::DirectConnection);
    // Only shapes that come through addShape report resizing and text changes from here.
    if (wiring == Wiring::AddShape) {
        connect(
            shape, &IShape::resized, shape,
            [this](QString id, ShapeResize resize, bool notify) {
                m_engine->notifyShapeResized(QUuid(id), resize, notify);
            },
            Qt::DirectConnection);
        connect(
            shape, &IShape::textChanged, shape,
            [this](QString id, bool notify) { m_engine->notifyTextChanged(QUuid(id), notify); },
            Qt::DirectConnection);
    }
    // addLocalImage has already connected this signal for its placeholder; a second connection
    // would run the slot twice per change.
    if (wiring != Wiring::LocalImage)
        connect(shape, &IShape::currentStateChanged, this, &WhiteboardCanvas::onShapeStateChanged);
    // deleteItem destroys with deleteLater, so the shape outlives the signal it is just sending.
    connect(
        shape, &IShape::removed, shape, [this, shape] { deleteItem(shape, false); }, Qt::DirectConnection);
}

// Takes over the shape: it is either registered or, when its uuid is already in use, discarded.
void WhiteboardCanvas::addShape(IShape* shape, bool notify)
{
    if (!shape)
        return;
    const QUuid uuid(shape->id());
    // A shape that still counts wins over a newcomer with the same uuid. One marked for removal
    // gives way, since its deletion was only postponed.
    if (IShape* registered = m_shapes.value(uuid, nullptr)) {
        if (!registered->isMarkedForRemoval()) {
            WB_WARN << "Discard " << shape->id() << " because it is in collection";
            shape->deleteLater();
            return;
        }
        // deleteItem postpones again for states such as Locked or Persisting; setting Drawed first
        // lets the removal go through.
        registered->setCurrentState(QuivraTypes::Drawed);
        deleteItem(registered, false);
    }
    wire(shape, Wiring::AddShape);
    registerItem(shape->id(), shape);
    // A shape without content is registered but not announced as created.
    if (shape->hasContent())
        m_engine->notifyShapeCreated(shape->model(), notify);
}

void WhiteboardCanvas::addShapeFromModel(ShapeModel* model, bool notify, bool visible)
{
    m_engine->addShape(model, notify, visible);
}

// Positions are relative to the visible area. With that area at (1000, 0), a 200 by 100 picture
// centred at (400, 300) lands at (1300, 250); without centring, its corner lands at (1400, 300).
void WhiteboardCanvas::place(ShapeModel* model, QPointF position, bool centerAtPosition, const QSizeF& size) const
{
    if (centerAtPosition)
        position -= QPointF(size.width() / 2, size.height() / 2);
    model->setPosition(position + m_visibleAreaPos);
}

QSizeF WhiteboardCanvas::effectiveVisibleAreaSize() const
{
    // QSizeF counts 0 by 0 as valid, so such a report is used as it is, and fitImageSize then
    // leaves pictures unscaled.
    return m_visibleAreaSize.isValid() ? m_visibleAreaSize : size();
}

QSizeF WhiteboardCanvas::fitImageSize(double width, double height) const
{
    // Until the viewer reports its visible area, the canvas is the area.
    const QSizeF area = effectiveVisibleAreaSize();
    // The box is half the area in each direction, up to the fixed maximum.
    const double c = std::min(kMaxImageBoxWidth, area.width() * 0.5);
    const double d = std::min(kMaxImageBoxHeight, area.height() * 0.5);
    // Without a positive picture or box size there is no ratio to work with, so the size goes back
    // unchanged and nothing is divided by zero.
    if (width <= 0 || height <= 0 || c <= 0 || d <= 0)
        return QSizeF(width, height);
    // The tighter direction decides. In a 400 by 300 box, an 800 by 400 picture becomes 400 by 200
    // and a 400 by 600 one becomes 200 by 300. Small pictures grow as well: 100 by 100 becomes 300
    // by 300.
    if (c / width < d / height)
        return QSizeF(c, c * height / width);
    return QSizeF(d * width / height, d);
}

void WhiteboardCanvas::addImage(QUrl target, QPointF position, bool centerAtPosition)
{
    if (target.isEmpty()) {
        WB_WARN << "Target=" << target << " is not valid";
        return;
    }
    // Opens the one action of this insertion. The two branches do not open another; they close
    // this one when the picture is in, fails or is cancelled, which may be long after this call
    // returns.
    onActionStarted();
    const QString path = localPath(target);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        addLocalImage(target, position, centerAtPosition);
    else
        addRemoteImage(target, position, centerAtPosition);
}

void WhiteboardCanvas::addLocalImage(QUrl target, QPointF position, bool centerAtPosition)
{
    if (target.isEmpty()) {
        WB_WARN << "Target=" << target << " is not valid";
        return;
    }
    auto* model = new ImageModel();
    // A board replayed later must still find the picture: one outside the
    // folders shape JSON may name is copied in first.
    QString path = localPath(target);
    // Remembers whether the file was brought in by this insertion. Failures then delete only such
    // a copy and leave alone a picture that was already in an allowed folder.
    const bool copied = !WhiteboardImageStore::isAllowedPath(path);
    if (copied)
        path = WhiteboardImageStore::copyIn(path, model->uuid());
    else if (!WhiteboardImageStore::withinBounds(path))
        path.clear();
    // Reached when the copy failed or the file is out of bounds. No item exists yet, so the model
    // is deleted here and the action closed.
    if (path.isEmpty()) {
        WB_WARN << "Created image is not valid";
        delete model;
        onActionEnded();
        return;
    }
    auto* item = qobject_cast<IShape*>(ShapeFactory::instance().createItem(model, this));
    // Without an item nothing else holds the model, so it is freed here along with any copied
    // file.
    if (!item) {
        if (copied)
            WhiteboardImageStore::removeFor(model->uuid());
        delete model;
        onActionEnded();
        return;
    }
    // Connected already for the placeholder, so selection tracking works while the picture loads.
    connect(item, &IShape::currentStateChanged, this, &WhiteboardCanvas::onShapeStateChanged);
    // Stands in until the load reports the real size; the lambda below then fits and places the
    // item again.
    const QSizeF placeholder(200, 200);
    model->setSize(placeholder);
    place(model, position, centerAtPosition, placeholder);
    registerItem(item->id(), item);

    // The item is the context: it goes before its model and with the canvas.
    PendingLoad& pending = m_pendingLoads[item];
    pending.copied = copied;
    // The connection is stored so that dropPendingLoad can cut it when the placeholder is removed
    // early.
    pending.loaded = connect(
        model, &ImageModel::imageLoaded, item,
        [this, model, item, position, centerAtPosition] {
            // One load ends the one action this insertion started; the item's
            // own bindings to its model stay.
            if (!m_pendingLoads.contains(item))
                return;
            // Taken out of the map before anything else: unregisterItem in the failure branch then
            // finds no pending load, and the action ends once, at the bottom, instead of twice.
            const PendingLoad loaded = m_pendingLoads.take(item);
            QObject::disconnect(loaded.loaded);
            const QSizeF fitted = fitImageSize(model->size().width(), model->size().height());
            model->setSize(fitted);
            place(model, position, centerAtPosition, fitted);
            if (item->isValid()) {
                wire(item, Wiring::LocalImage);
                m_engine->notifyShapeCreated(model, true);
            } else {
                WB_WARN << "Created image is not valid";
                unregisterItem(item);
                item->deleteLater();
                if (loaded.copied)
                    WhiteboardImageStore::removeFor(model->uuid());
            }
            onActionEnded();
        },
        Qt::DirectConnection);
    model->setCurrentState(QuivraTypes::Reading);
    // Comes last because the lambda is connected directly: a load that finishes inside this call
    // still finds its handler and its pending entry.
    model->setPath(path);
}

// Gives up a picture load: cuts its handler, removes a file copied in for it and ends its action.
// Returns false, changing nothing, when no load is pending for the item, as for most shapes that
// unregisterItem passes in.
bool WhiteboardCanvas::dropPendingLoad(IShape* placeholder)
{
    const auto pending = m_pendingLoads.find(placeholder);
    if (pending == m_pendingLoads.end())
        return false;
    QObject::disconnect(pending->loaded);
    if (pending->copied && placeholder->model())
        WhiteboardImageStore::removeFor(placeholder->model()->uuid());
    m_pendingLoads.erase(pending);
    onActionEnded();
    return true;
}

void WhiteboardCanvas::cancelPendingImages()
{
    // A fetch's destructor aborts it without a result; its model goes with it.
    auto fetches = std::exchange(m_pendingFetches, {});
    for (auto& pending : fetches) {
        // The map was emptied beforehand, so a result arriving now would find no entry. Each
        // dropped fetch closes the action that was opened for it.
        delete pending.first;
        onActionEnded();
    }
    fetches.clear();
    // A copy of the keys, because the loop removes entries from the map as it goes.
    const QList<IShape*> placeholders = m_pendingLoads.keys();
    for (IShape* placeholder : placeholders) {
        if (m_shapes.value(QUuid(placeholder->id())) != placeholder) {
            // On a saved page: it stays there with its file, unreported.
            QObject::disconnect(m_pendingLoads.take(placeholder).loaded);
            onActionEnded();
            continue;
        }
        // Ends the action through dropPendingLoad, so it is not ended again here, unlike in the
        // branch above.
        unregisterItem(placeholder);
        m_selectedShapes.remove(placeholder);
        placeholder->setVisible(false);
        placeholder->deleteLater();
    }
}

void WhiteboardCanvas::addRemoteImage(QUrl target, QPointF position, bool centerAtPosition)
{
    if (target.isEmpty()) {
        WB_WARN << "Target=" << target << " is not valid";
        return;
    }
    fetchImage(target, new ImageModel(), true, position, centerAtPosition);
}

void WhiteboardCanvas::addRemoteImageModel(ShapeModel* model, bool notify)
{
    // Takes over the model, and one that is not a picture is deleted before any action starts.
    auto* image = qobject_cast<ImageModel*>(model);
    if (!image) {
        delete model;
        return;
    }
    onActionStarted();
    // Without a position the picture stays where its model says, instead of being fitted and
    // placed as in addRemoteImage.
    fetchImage(QUrl(image->url()), model, notify, std::nullopt, false);
}

// Downloads a picture to a file derived from the model's uuid and builds the shape when it
// arrives. It owns the model from here on and expects the caller to have started the action, which
// ends when the fetch finishes or is cancelled.
void WhiteboardCanvas::fetchImage(const QUrl& url, ShapeModel* model, bool notify, std::optional<QPointF> position,
                                  bool centerAtPosition)
{
    const QString path = WhiteboardImageStore::pathFor(model->uuid());
    auto* fetch = new RemoteImageFetch(m_networkAccessManager.get(), url, path, this);
    // The map owns the requested model while the fetch runs, and the entry doubles as the proof
    // that the fetch is still wanted.
    m_pendingFetches.emplace(fetch, std::unique_ptr<ShapeModel>(model));
    connect(fetch, &RemoteImageFetch::finished, this,
            [this, fetch, path, notify, position, centerAtPosition](bool ok) {
                const auto pending = m_pendingFetches.find(fetch);
                if (pending == m_pendingFetches.end())
                    return;
                // Moved out before the entry is erased, so the model lives until this handler
                // returns, whatever the outcome.
                const std::unique_ptr<ShapeModel> requested = std::move(pending->second);
                m_pendingFetches.erase(pending);
                // Deferred, because this runs inside the fetch's own signal.
                fetch->deleteLater();
                if (ok) {
                    // The stored picture replaces the URL, so the shape JSON
                    // names the kept file from now on.
                    auto* loaded = new ImageModel(path);
                    QJsonObject json;
                    requested->toJson(json);
                    json.remove(QStringLiteral("url"));
                    json.insert(QStringLiteral("path"), path);
                    // Read before fromJson, which can overwrite it with the size held in the
                    // requested model.
                    const QSizeF pictureSize = loaded->size();
                    loaded->fromJson(json);
                    // An inserted picture is scaled and placed. One from a model keeps its stored
                    // size unless the width is unusable: zero, negative, not a number or at least
                    // kUnset. The negated test is what catches not-a-number.
                    if (position) {
                        const QSizeF fitted = fitImageSize(pictureSize.width(), pictureSize.height());
                        loaded->setSize(fitted);
                        place(loaded, *position, centerAtPosition, fitted);
                    } else if (!(loaded->size().width() > 0 && loaded->size().width() < ShapeModel::kUnset)) {
                        loaded->setSize(pictureSize);
                    }
                    auto* item = qobject_cast<IShape*>(ShapeFactory::instance().createItem(loaded, this));
                    // Nothing is wired or registered before this check, so on failure only the
                    // objects and the stored file have to be cleared away.
                    if (item && item->isValid()) {
                        wire(item, Wiring::DownloadedImage);
                        registerItem(item->id(), item);
                        m_engine->notifyShapeCreated(loaded, notify);
                    } else {
                        WB_WARN << "Created image is not valid";
                        if (item)
                            delete item;
                        else
                            delete loaded;
                        WhiteboardImageStore::removeFor(requested->uuid());
                    }
                }
                // Runs after success and failure alike. A failed download leaves no shape and only
                // closes its action.
                onActionEnded();
            });
    fetch->start();
}

// Creates, places and registers the document within this one call, so it opens no action, and its
// early returns have none to close.
void WhiteboardCanvas::addOfficeDocument(QUrl target, QPointF position, bool centerAtPosition)
{
    if (target.isEmpty()) {
        WB_WARN << "Target=" << target << " is not valid";
        return;
    }
    const QString path = localPath(target);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    auto* model = new OfficeDocumentModel();
    model->setPath(path);
    // The model takes its size from the document set just above, so the path has to come first.
    const QSizeF fitted = fitImageSize(model->size().width(), model->size().height());
    model->setSize(fitted);
    place(model, position, centerAtPosition, fitted);
    auto* item = qobject_cast<IShape*>(ShapeFactory::instance().createItem(model, this));
    if (!item) {
        delete model;
        return;
    }
    if (item->isValid()) {
        wire(item, Wiring::Document);
        registerItem(item->id(), item);
        m_engine->notifyShapeCreated(model, true);
    } else {
        WB_WARN << "Create Office Document is not valid";
        delete item;
    }
}

// Removes one shape, or only marks it when its state forbids removal now. A marked shape stays
// registered, and addShape finishes the job if a new shape with its uuid arrives.
void WhiteboardCanvas::deleteItem(IShape* shape, bool notify)
{
    if (!shape)
        return;
    // A Locked shape is marked and stays visible, while a Persisting one is marked and hidden at
    // once.
    const QuivraTypes::ShapeState state = shape->currentState();
    if (state == QuivraTypes::Locked) {
        shape->markForRemoval();
        return;
    }
    if (state == QuivraTypes::Persisting) {
        shape->markForRemoval();
        shape->setVisible(false);
        return;
    }
    // A group is the selection, not a board shape: it is dissolved by the signal, and its members
    // are not deleted here.
    if (asGroup(shape)) {
        Q_EMIT removeSelection();
        return;
    }
    // The move tool must let go of the shape before it is destroyed. With another tool active, a
    // Selected shape is only marked.
    if (MoveTool* tool = moveTool()) {
        tool->removeFromSelection(shape);
        tool->reset();
    } else if (state == QuivraTypes::Selected) {
        shape->markForRemoval();
        return;
    }
    const QUuid uuid(shape->id());
    unregisterItem(shape);
    // A shape deleted while pressed gets no later release, so it is released here. That takes it
    // out of the pressed set and closes the bin.
    if (m_pressedShapes.contains(uuid))
        shapeReleased(shape);
    m_selectedShapes.remove(shape);
    // Cuts what the canvas sends to the shape. Connections in the other direction end when the
    // shape is destroyed.
    QObject::disconnect(this, nullptr, shape, nullptr);
    shape->setVisible(false);
    shape->deleteLater();
    m_engine->notifyShapeRemoved(uuid, notify);
    // The unlock goes before the delete that ends the shape. With notify false, as in
    // replaceShape, neither is sent.
    if (m_actionSink && notify) {
        m_actionSink->sendUnlock(uuid.toByteArray());
        m_actionSink->sendDelete(uuid.toByteArray());
    }
}

// Removes many shapes with a single notification. Unlike deleteItem it skips Locked and Persisting
// shapes without marking them, removes Selected ones under any tool, and does not reset the tool.
void WhiteboardCanvas::deleteItems(const QList<IShape*>& items, bool notify)
{
    if (items.isEmpty())
        return;
    QList<QUuid> removed;
    for (IShape* item : items) {
        if (!item)
            continue;
        const QuivraTypes::ShapeState state = item->currentState();
        if (state == QuivraTypes::Locked || state == QuivraTypes::Persisting)
            continue;
        if (MoveTool* tool = moveTool())
            tool->removeFromSelection(item);
        // Copied first, because the id is still needed for the messages after the shape has been
        // unregistered.
        const QUuid uuid(item->id());
        unregisterItem(item);
        m_selectedShapes.remove(item);
        QObject::disconnect(this, nullptr, item, nullptr);
        item->setVisible(false);
        item->deleteLater();
        if (m_actionSink && notify) {
            m_actionSink->sendUnlock(uuid.toByteArray());
            m_actionSink->sendDelete(uuid.toByteArray());
        }
        removed.append(uuid);
    }
    // Carries only the ids really removed, so the list may be shorter than the one passed in.
    m_engine->notifyShapesRemoved(removed, notify);
}

void WhiteboardCanvas::deleteItemById(const QUuid& id, bool notify)
{
    if (IShape* item = getShape(id))
        deleteItem(item, notify);
}

void WhiteboardCanvas::replaceShape(const QUuid& id, IShape* newItem)
{
    IShape* old = getShape(id);
    if (!old)
        return;
    // Read first, since the old shape may be on its way out after the next call. If its deletion
    // is only postponed, it stays registered and marked, and addShape replaces it when the new
    // shape has the same uuid.
    const QuivraTypes::ShapeState oldState = old->currentState();
    deleteItem(old, false);
    addShape(newItem, false);
    // A shape that was part of the selection is replaced there too, so the selection does not lose
    // a member.
    if (oldState == QuivraTypes::Grouped)
        if (MoveTool* tool = moveTool())
            tool->addToSelection(newItem);
}

void WhiteboardCanvas::clean(bool notify)
{
    // The tool drops its unfinished work first, then the pending pictures go, and only then is the
    // list of shapes read. Placeholders are gone from it by that point and are not deleted a
    // second time.
    m_currentTool->reset();
    cancelPendingImages();
    deleteItems(m_shapes.values(), notify);
}

void WhiteboardCanvas::clearCurrentDrawing()
{
    m_currentTool->reset();
}

void WhiteboardCanvas::cleanSelection()
{
    Q_EMIT removeSelection();
}

void WhiteboardCanvas::onShapeStateChanged()
{
    // Works only when run by a signal; a direct call has no sender and does nothing.
    auto* shape = qobject_cast<IShape*>(sender());
    if (!shape)
        return;
    if (shape->currentState() == QuivraTypes::Selected)
        m_selectedShapes.insert(shape);
    else if (!m_selectedShapes.isEmpty())
        m_selectedShapes.remove(shape);
    // Signals only when the board goes from no selected shape to some or back, not for each shape
    // that joins or leaves.
    const bool has = !m_selectedShapes.isEmpty();
    if (has != m_hasSelected) {
        m_hasSelected = has;
        Q_EMIT hasSelectedChanged();
    }
}

void WhiteboardCanvas::onSelectionChanged(GroupedShape* selection)
{
    // A null selection still sends a result, with an empty id list, so listeners hear that nothing
    // is selected any more.
    UpdateSelectionResult result;
    if (selection) {
        connect(selection, &IShape::clicked, this, &WhiteboardCanvas::onShapeClicked);
        connect(
            selection, &IShape::multipleTrasformed, m_engine,
            [this](QList<QUuid> ids, QList<ShapeTransform> transforms, bool notify) {
                m_engine->notifyShapesTransformed(ids, transforms, notify);
            },
            Qt::DirectConnection);
        Q_EMIT itemCompleted(selection);
        for (const QUuid& id : selection->memberIds())
            result.ids.append(id.toString());
    }
    m_engine->notifySelectionUpdated(result);
}

void WhiteboardCanvas::onShapeClicked(IShape* item)
{
    if (!item)
        return;
    // The clicked shape's style becomes the current one. The members are set directly instead of
    // through the setters, so touch mode is left alone and the signals go out even for equal
    // values.
    m_currentTool->reset();
    m_lineColor = item->lineColor();
    m_brushColor = item->brushColor();
    m_lineWidth = item->lineWidth();
    Q_EMIT lineWidthChanged();
    Q_EMIT lineColorChanged();
    Q_EMIT brushColorChanged();
}

void WhiteboardCanvas::shapeClicked(IShape* shape)
{
    if (!shape)
        return;
    if (MoveTool* tool = moveTool()) {
        // While a selection is being drawn, a press on a shape belongs to that selection and is
        // not counted as pressed.
        if (tool->selectionInProgress())
            return;
        tool->shapeClicked(shape);
    }
    m_pressedShapes.insert(QUuid(shape->id()));
    Q_EMIT selectionChanged(m_pressedShapes.size());
    // Stays false until the next press or touch event on the canvas sets it again.
    m_flickable = false;
    Q_EMIT flickableChanged(shape);
}

// Counterpart of shapeClicked; deleteItem also calls it for a shape that goes while pressed.
void WhiteboardCanvas::shapeReleased(IShape* shape)
{
    if (!shape)
        return;
    if (MoveTool* tool = moveTool())
        tool->shapeReleased(shape);
    m_pressedShapes.remove(QUuid(shape->id()));
    Q_EMIT closeRubbishBin();
    Q_EMIT selectionChanged(m_pressedShapes.size());
}

QRectF WhiteboardCanvas::boundsOfShapes(const QList<QUuid>& ids) const
{
    QRectF bounds;
    bool first = true;
    for (const QUuid& id : ids) {
        IShape* item = getShape(id);
        if (!item)
            continue;
        // The first frame starts the union, and ids without a shape are skipped. If none is found,
        // the result is a null rectangle.
        bounds = first ? item->frameRect() : bounds.united(item->frameRect());
        first = false;
    }
    return bounds;
}

QList<IShape*> WhiteboardCanvas::shapesInArea(const QRectF& area) const
{
    QList<IShape*> found;
    for (IShape* item : m_shapes) {
        const QuivraTypes::ShapeState state = item->currentState();
        // These shapes cannot be picked up, so they are left out here and, by the same test, keep
        // their state in markShapesInArea.
        if (state == QuivraTypes::Locked || state == QuivraTypes::Persisting || !item->isAreaSelectable())
            continue;
        // The rectangle is the unrotated one with its sides cut to whole units; the rotation goes
        // in separately, and the area itself has angle 0.
        const QRectF rect(item->position(), QSizeF(int(item->width()), int(item->height())));
        if (rotatedRectsIntersect(area, 0, rect, item->rotation()))
            found.append(item);
    }
    return found;
}

void WhiteboardCanvas::markShapesInArea(const QRectF& area)
{
    const QList<IShape*> under = shapesInArea(area);
    for (IShape* item : qAsConst(m_shapes)) {
        const QuivraTypes::ShapeState state = item->currentState();
        if (state == QuivraTypes::Locked || state == QuivraTypes::Persisting || !item->isAreaSelectable())
            continue;
        // Shapes outside the area are set back to Drawed, so one that a moving selection frame
        // leaves is deselected again. Each change reaches onShapeStateChanged.
        item->setCurrentState(under.contains(item) ? QuivraTypes::Selected : QuivraTypes::Drawed);
    }
}

bool WhiteboardCanvas::shapeOverRubbishBin(IShape* shape, QPointF point)
{
    if (!m_rubbishBin || !shape)
        return false;
    // A scale of 0 counts as 1 to avoid dividing by zero.
    const double canvasScale = scale() != 0 ? scale() : 1.0;
    // The bin's size is converted to canvas units: 90 wide at scale 0.5 gives 180.
    const int w = int(std::round(int(m_rubbishBin->width()) / canvasScale));
    const int h = int(std::round(int(m_rubbishBin->height()) / canvasScale));
    // The point is given in the shape's coordinates and is compared in the bin's.
    const QPointF mapped = shape->mapToItem(m_rubbishBin, point);
    const bool over = QRectF(0, 0, w, h).contains(mapped);
    if (over)
        Q_EMIT openRubbishBin();
    else
        Q_EMIT closeRubbishBin();
    return over;
}

IShape* WhiteboardCanvas::nextShapeInDepth(IShape* pressedShape, QPointF relativePos)
{
    if (!pressedShape)
        return nullptr;
    const QPointF p = pressedShape->mapToItem(this, relativePos);
    // The probe is the 5 by 5 square that ends at the point: for (100, 100) it covers 95 to 100 in
    // both directions.
    QList<IShape*> under = shapesInArea(QRectF(p - QPointF(5, 5), QSizeF(5, 5)));
    // Sorted from top to bottom, so the first shape strictly below the pressed one is the nearest.
    // Shapes with the same z are passed over, and null means nothing lies beneath.
    std::stable_sort(under.begin(), under.end(), [](IShape* a, IShape* b) { return a->z() > b->z(); });
    for (IShape* shape : under)
        if (shape->z() < pressedShape->z())
            return shape;
    return nullptr;
}

// Moves the current shapes to a saved page and leaves an empty board. Pages form a stack, and
// reloadPage takes the newest first. Picture loads still pending go on; cancelPendingImages tells
// them apart by their missing registration.
void WhiteboardCanvas::newPage()
{
    m_currentTool->reset();
    auto* page = new WhiteboardPage(this);
    const QList<IShape*> items = m_shapes.values();
    // The page shows them now; the layer would paint the old board on top.
    for (IShape* item : items)
        if (!isLiveType(item->type()))
            m_eraserLayer->removeShape(item);
    page->addItems(items);
    page->setScale(m_pageScale);
    page->setPosition(QPointF(0, 0));
    // Only the registration goes; the items now belong to the page.
    m_shapes.clear();
    m_savedPages.append(page);
}

void WhiteboardCanvas::reloadPage()
{
    if (m_savedPages.isEmpty()) {
        qWarning().noquote() << Q_FUNC_INFO << "There are no saved pages";
        return;
    }
    WhiteboardPage* page = m_savedPages.takeLast();
    if (!page) {
        qWarning().noquote() << Q_FUNC_INFO << "Saved page is NULL";
        return;
    }
    for (IShape* item : page->items()) {
        if (!item) {
            qWarning().noquote() << Q_FUNC_INFO << "Saved shape is NULL";
            continue;
        }
        // Both the owner and the visual parent move back to the canvas, so that deleting the page
        // below does not take the items along.
        item->setParent(this);
        item->setParentItem(this);
        item->markDrawn();
        // Puts the item back under its uuid and, unless its type is live, hides it and returns it
        // to the eraser layer.
        registerItem(item->id(), item);
    }
    // Emptied before deletion, since its items are in use on the board again.
    page->clearItems();
    delete page;
}

// Prepares hidden pen items over the visible area, ready for strokes to use. followVisibleArea
// keeps the waiting ones in place; takeSurface shows one and removes it from the list, and
// giveBackSurface hides it and puts it back.
void WhiteboardCanvas::createCanvasSurface(int numSurfaces)
{
    for (int i = 0; i < numSurfaces; ++i) {
        auto* surface = qobject_cast<IShape*>(ShapeFactory::instance().createItem(QuivraTypes::Pen, this));
        if (!surface)
            continue;
        surface->moveTo(m_visibleAreaPos);
        surface->setShapeSize(m_visibleAreaSize);
        surface->setVisible(false);
        m_surfaces.append(surface);
    }
    Q_EMIT surfaceReady();
}

IShape* WhiteboardCanvas::takeSurface()
{
    // Null when none is left, so the caller must be ready to go without.
    if (m_surfaces.isEmpty())
        return nullptr;
    IShape* surface = m_surfaces.takeLast();
    surface->setVisible(true);
    return surface;
}

void WhiteboardCanvas::giveBackSurface(IShape* item)
{
    if (!item)
        return;
    item->setVisible(false);
    m_surfaces.append(item);
}

void WhiteboardCanvas::clickThrough(bool transparent)
{
    QQuickWindow* shown = window();
    if (!shown)
        return;
    if (transparent) {
        m_savedFlags = shown->flags();
        shown->setFlags(shown->flags() | Qt::WindowTransparentForInput);
    } else if (m_savedFlags) {
        // Restores the flags saved when input was turned off. Without such a call there is nothing
        // saved and the window stays as it is.
        shown->setFlags(*m_savedFlags);
    }
}

void WhiteboardCanvas::setListener(QObject* listener)
{
    // Only a QuivraAPIListener has the slots connected below, so any other object is refused and
    // the current listener stays.
    auto* target = qobject_cast<QuivraAPIListener*>(listener);
    if (!target) {
        WB_WARN << "not a listener:" << listener;
        return;
    }
    // Only the latest listener is remembered here, but the connections of an earlier one stay
    // until detachListeners.
    m_listener = listener;
    connect(m_engine, &QuivraAPIImpl::shapeCreated, target, &QuivraAPIListener::onShapeCreated);
    connect(m_engine, &QuivraAPIImpl::shapeUpdated, target, &QuivraAPIListener::onShapeUpdated);
    connect(m_engine, &QuivraAPIImpl::shapeRemoved, target, &QuivraAPIListener::onShapeRemoved);
    connect(m_engine, &QuivraAPIImpl::multipleShapesRemoved, target, &QuivraAPIListener::onMultipleShapesRemoved);
    connect(m_engine, &QuivraAPIImpl::shapeTransformed, target, &QuivraAPIListener::onShapeTransformed);
    connect(m_engine, &QuivraAPIImpl::multipleShapesTransformed, target,
            &QuivraAPIListener::onMultipleShapesTransformed);
    connect(m_engine, &QuivraAPIImpl::shapeResized, target, &QuivraAPIListener::onShapeResized);
    connect(m_engine, &QuivraAPIImpl::selectionUpdated, target, &QuivraAPIListener::onSelectionUpdated);
    connect(m_engine, &QuivraAPIImpl::cleared, target, &QuivraAPIListener::onCleared);
    connect(m_engine, &QuivraAPIImpl::backgroundChanged, target, &QuivraAPIListener::onBackgroundChanged);
    connect(m_engine, &QuivraAPIImpl::textShapeChanged, target, &QuivraAPIListener::onTextShapeChanged);
    connect(m_engine, &QuivraAPIImpl::lockUndoRedo, target, &QuivraAPIListener::onLockUndoRedo);
    connect(m_engine, &QuivraAPIImpl::unlockUndoRedo, target, &QuivraAPIListener::onUnlockUndoRedo);
}

bool WhiteboardCanvas::detachListeners()
{
    // Comes before the disconnect, so the undo unlocks of the cancelled pictures still reach the
    // listeners.
    cancelPendingImages();
    m_listener.clear();
    return QObject::disconnect(m_engine, nullptr, nullptr, nullptr);
}

void WhiteboardCanvas::updatePosition(IShape* shape, int x, int y)
{
    if (!m_actionSink || !shape)
        return;
    // A group is reported by its member ids and the given coordinates, a single shape by its own
    // position.
    if (GroupedShape* group = asGroup(shape))
        m_actionSink->sendGroupPositionUpdate(group->memberIds(), shape->type(), QPointF(x, y));
    else
        m_actionSink->sendPositionUpdate(shape->id(), shape->type(), shape->position());
}

void WhiteboardCanvas::endUpdatePosition(IShape* shape)
{
    if (!m_actionSink || !shape)
        return;
    if (GroupedShape* group = asGroup(shape))
        m_actionSink->sendGroupPositionEnd(group->memberIds(), shape->type());
    else
        m_actionSink->sendPositionEnd(shape->id(), shape->type(), shape->position());
}

void WhiteboardCanvas::updateSize(IShape* shape)
{
    // An item that claims the group type without being a group is left out, whereas a real group
    // is sent under its own id.
    if (!m_actionSink || !shape || (shape->type() == QuivraTypes::GroupedShape && !asGroup(shape)))
        return;
    m_actionSink->sendSizeUpdate(shape->id(), shape->type(), QSizeF(shape->width(), shape->height()));
}

void WhiteboardCanvas::updateText(IShape* shape, QString text)
{
    if (!m_actionSink || !shape || (shape->type() == QuivraTypes::GroupedShape && !asGroup(shape)))
        return;
    m_actionSink->sendTextUpdate(shape->id(), shape->type(), text);
}

void WhiteboardCanvas::updateTransformation(IShape* shape)
{
    if (!m_actionSink || !shape)
        return;
    // A group's change goes out as one message per member, with rotation 0 and the group's scale,
    // so a receiver needs no notion of the group.
    if (GroupedShape* group = asGroup(shape)) {
        for (IShape* member : group->members())
            m_actionSink->sendTransformationUpdate(member->id(), member->type(), 0.0f, float(shape->scale()));
    } else if (shape->type() != QuivraTypes::GroupedShape) {
        m_actionSink->sendTransformationUpdate(shape->id(), shape->type(), float(shape->rotation()),
                                               float(shape->scale()));
    }
}

void WhiteboardCanvas::endTransformation(IShape* shape)
{
    if (!m_actionSink || !shape)
        return;
    if (GroupedShape* group = asGroup(shape)) {
        for (IShape* member : group->members())
            m_actionSink->sendTransformationEnd(member->id(), member->type(), 0.0f, float(shape->scale()));
    } else if (shape->type() != QuivraTypes::GroupedShape) {
        m_actionSink->sendTransformationEnd(shape->id(), shape->type(), float(shape->rotation()),
                                            float(shape->scale()));
    }
}

void WhiteboardCanvas::lock(IShape* shape)
{
    if (!m_actionSink)
        return;
    // Started before the null check, because unlock ends the action for a null shape too. Without
    // a sink neither method counts anything, so the pair stays balanced as long as the sink does
    // not change in between.
    onActionStarted();
    if (!shape)
        return;
    if (GroupedShape* group = asGroup(shape))
        m_actionSink->sendGroupLock(group->memberIds());
    else
        m_actionSink->sendLock(shape->id());
}

void WhiteboardCanvas::unlock(IShape* shape)
{
    if (!m_actionSink)
        return;
    if (shape) {
        if (GroupedShape* group = asGroup(shape))
            m_actionSink->sendGroupUnlock(group->memberIds());
        else
            m_actionSink->sendUnlock(shape->id());
    }
    // Matches the start made in lock, whether or not there is a shape to name.
    onActionEnded();
}

void WhiteboardCanvas::armLongPress(QPointF point)
{
    m_longPressPoint = point;
    // Starting a running timer restarts it, so a new press gets the full time.
    m_longPressTimer->start(kLongPressMs);
}

void WhiteboardCanvas::disarmLongPressFarFrom(QPointF point)
{
    // Small jitter is tolerated; moving further than the slop makes the press a drag.
    if (distance(m_longPressPoint, point) > kLongPressSlop)
        m_longPressTimer->stop();
}

// Feeds the mouse to the current tool as touch 0. The press arms the long-press timer, which a far
// enough move or the release stops again.
void WhiteboardCanvas::mousePressEvent(QMouseEvent* event)
{
    m_flickable = true;
    Q_EMIT flickableChanged(nullptr);
    const QPoint pos = event->pos();
    armLongPress(pos);
    if (event->button() == Qt::LeftButton)
        m_currentTool->pressEvent(pos, 0, 0);
    // Accepting the press makes the canvas the receiver of the moves and the release that follow.
    event->accept();
}

void WhiteboardCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    disarmLongPressFarFrom(pos);
    m_currentTool->moveEvent(pos, 0, 0);
    event->accept();
}

void WhiteboardCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // Stopped first, so a click that ends in time cannot turn into a long press.
    m_longPressTimer->stop();
    const QPoint pos = event->pos();
    if (event->button() == Qt::LeftButton)
        m_currentTool->releaseEvent(pos, 0, 0);
    Q_EMIT releaseEvent(pos);
    event->accept();
}

void WhiteboardCanvas::penPressEvent(QPointF point)
{
    m_flickable = true;
    Q_EMIT flickableChanged(nullptr);
    // Pen positions come in global coordinates and are rounded to whole pixels of the canvas.
    // These three methods drive the current tool, while pen events arriving through event() go to
    // the pen tool.
    const QPoint p = mapFromGlobal(point).toPoint();
    armLongPress(p);
    m_currentTool->pressEvent(p, 0, 0);
}

void WhiteboardCanvas::penMoveEvent(QPointF point)
{
    const QPoint p = mapFromGlobal(point).toPoint();
    disarmLongPressFarFrom(p);
    m_currentTool->moveEvent(p, 0, 0);
}

void WhiteboardCanvas::penReleaseEvent(QPointF point)
{
    m_longPressTimer->stop();
    const QPoint p = mapFromGlobal(point).toPoint();
    m_currentTool->releaseEvent(p, 0, 0);
    Q_EMIT releaseEvent(p);
}

// Handles the pen messages posted to the canvas by giving them to the separate pen tool, whatever
// tool is current. Positions keep their fractions. Other kinds are not acted on, and each event
// still goes to the base class.
bool WhiteboardCanvas::event(QEvent* event)
{
    if (event->type() == PenInputEvent::kType) {
        const auto* pen = static_cast<PenInputEvent*>(event);
        const QPointF pos = mapFromGlobal(pen->globalPosition);
        if (pen->kind == PenInputEvent::kPenKind) {
            if (pen->phase == PenInputEvent::Press)
                m_penTool->pressEvent(pos, 0, 0);
            else if (pen->phase == PenInputEvent::Move)
                m_penTool->moveEvent(pos, 0, 0);
            else if (pen->phase == PenInputEvent::Release)
                m_penTool->releaseEvent(pos, 0, 0);
        }
    }
    return QQuickItem::event(event);
}

void WhiteboardCanvas::measureTouchRate(QTouchEvent* event)
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // Times the sequence from its first touch; the moves in it are counted one by one, and the
    // count returns to zero at its end.
    if (event->type() == QEvent::TouchBegin) {
        g_touchSequenceStart = now;
    } else if (event->type() == QEvent::TouchEnd) {
        g_touchSampleCount = 0;
    } else if (!event->touchPoints().isEmpty() && event->touchPoints().first().state() == Qt::TouchPointMoved) {
        const quint64 elapsed = quint64(now - g_touchSequenceStart);
        // No rate within the first millisecond of a sequence.
        if (elapsed == 0)
            return;
        // Moves counted so far per second: 30 in 250 ms give 120. The current move is added only
        // afterwards, so the first one in a sequence reports 0.
        const double rate = g_touchSampleCount * 1000 / double(elapsed);
        g_touchSampleCount += 1;
        Q_EMIT touchEventMeasure(rate);
    }
}

void WhiteboardCanvas::followLongPress(QTouchEvent* event)
{
    const QList<QTouchEvent::TouchPoint>& points = event->touchPoints();
    if (points.isEmpty())
        return;
    const QTouchEvent::TouchPoint& first = points.first();
    // Only a single finger that has just landed starts the timer.
    if (points.size() == 1 && first.state() == Qt::TouchPointPressed) {
        armLongPress(mapFromScene(first.scenePos()));
        return;
    }
    // Anything but a short move of the first point stops the timer, so a second finger landing
    // while the first rests cancels the long press.
    if (first.state() != Qt::TouchPointMoved || distance(first.pos(), m_longPressPoint) > kLongPressSlop)
        m_longPressTimer->stop();
}

void WhiteboardCanvas::dispatchTouchPoints(QTouchEvent* event)
{
    // Passes each point to a tool. Touch ids are mapped to 8-bit slots on press, looked up on move
    // and freed on release. A point without a slot, because none was free or its press was not
    // seen, is ignored.
    for (const QTouchEvent::TouchPoint& point : event->touchPoints()) {
        const QPointF pos = point.pos();
        const bool eraser = isEraserPoint(point);
        switch (point.state()) {
        case Qt::TouchPointPressed:
            // The eraser end works through the pen tool, so the current tool drops its unfinished
            // work first. The return leaves out the remaining points of the event.
            if (eraser) {
                m_currentTool->reset();
                m_penTool->pressEventForEraser(pos, 0, 0);
                return;
            }
            if (const auto slot = m_touchSlots.press(point.id()))
                m_currentTool->pressEvent(pos, *slot, 0);
            break;
        case Qt::TouchPointMoved:
            if (eraser) {
                m_penTool->moveEvent(pos, 0, 0);
                return;
            }
            if (const auto slot = m_touchSlots.find(point.id()))
                m_currentTool->moveEvent(pos, *slot, 0);
            break;
        case Qt::TouchPointReleased:
            if (eraser) {
                m_penTool->releaseEvent(pos, 0, 0);
                return;
            }
            // The slot is freed before the tool hears of the release, but its number is kept for
            // that call.
            if (const auto slot = m_touchSlots.release(point.id()))
                m_currentTool->releaseEvent(pos, *slot, 0);
            break;
        default:
            break;
        }
    }
}

void WhiteboardCanvas::touchEvent(QTouchEvent* event)
{
    if (m_resourcesMonitor)
        measureTouchRate(event);
    m_flickable = true;
    followLongPress(event);
    // A new sequence starts clean: what the tool still holds and any slots left over are dropped
    // before the first press is dispatched.
    if (event->type() == QEvent::TouchBegin) {
        Q_EMIT flickableChanged(nullptr);
        m_currentTool->reset();
        m_touchSlots.clear();
    }
    // Points are held back only when touch actions are on and touch mode is off.
    if (m_touchMode || !m_touchActions)
        dispatchTouchPoints(event);
    // Frees the slots whose points never reported a release, which is the usual case after a
    // cancel.
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel)
        m_touchSlots.clear();
    event->accept();
}

void WhiteboardCanvas::onLongPressed()
{
    m_longPressTimer->stop();
    // The press has already reached the tool, so what it began is undone before the long press is
    // announced.
    m_currentTool->reset();
    // The point is scaled from canvas units: (100, 50) at scale 2 is reported as (200, 100).
    Q_EMIT longPressStarted(m_longPressPoint * scale());
}

// Board export and capture.

void WhiteboardCanvas::saveAsPDF(QUrl target, QStringList source)
{
    // One export at a time: a request during a running one is dropped without a signal.
    if (!window() || m_pdfExporter)
        return;
    m_pdfExporter = new PDFExporter(this);
    connect(m_pdfExporter, &PDFExporter::completed, this, &WhiteboardCanvas::onPDFExportCompleted);
    connect(m_pdfExporter, &PDFExporter::failed, this, &WhiteboardCanvas::onPDFExportFailed);
    connect(m_pdfExporter, &PDFExporter::canceled, this, &WhiteboardCanvas::onPDFExportCanceled);
    // Started only after the three outcomes are connected, so even one reported during this call
    // is handled.
    m_pdfExporter->run(false, target, source);
}

void WhiteboardCanvas::cancelExportToPDF()
{
    if (m_pdfExporter && m_pdfExporter->isRunning())
        m_pdfExporter->cancel();
}

bool WhiteboardCanvas::isExportingPDF() const
{
    return m_pdfExporter && m_pdfExporter->isRunning();
}

// Runs before each outcome signal, so a receiver may call saveAsPDF again right away and finds no
// exporter in the way.
void WhiteboardCanvas::finishPDFExport()
{
    if (!m_pdfExporter)
        return;
    m_pdfExporter->disconnect(this);
    delete m_pdfExporter;
    m_pdfExporter = nullptr;
}

void WhiteboardCanvas::onPDFExportCompleted(QString filePath)
{
    finishPDFExport();
    Q_EMIT exportToPDFCompleted(filePath);
}

void WhiteboardCanvas::onPDFExportFailed()
{
    finishPDFExport();
    Q_EMIT exportToPDFFailed();
}

void WhiteboardCanvas::onPDFExportCanceled()
{
    finishPDFExport();
    Q_EMIT exportToPDFCanceled();
}

void WhiteboardCanvas::saveAsImage(QSize targetSize, QString identifier, QUrl target)
{
    if (m_imageExporter)
        return;
    auto* exporter = new ImageExporter(this);
    m_imageExporter = exporter;
    exporter->setTargetSize(targetSize);
    if (target.isEmpty()) {
        // A name of our own in the temporary folder; the write replaces it.
        QTemporaryFile reserved(QDir::temp().filePath(QStringLiteral("board-XXXXXX") + safeBaseName(identifier)));
        // The reserving object goes out of scope below; with automatic removal off, the file stays
        // and keeps the name taken.
        reserved.setAutoRemove(false);
        if (reserved.open())
            target = QUrl::fromLocalFile(reserved.fileName());
        else
            WB_WARN << "cannot reserve a file in" << QDir::tempPath();
    }
    // One handler for the three outcomes; an empty path stands for failure and cancellation. The
    // exporter is released before the signal, so a receiver can start the next export at once.
    const auto report = [this, exporter, identifier, targetSize](const QString& path) {
        if (m_imageExporter == exporter)
            m_imageExporter = nullptr;
        exporter->disconnect(this);
        exporter->deleteLater();
        Q_EMIT exportedAsImage(path, identifier, targetSize.width(), targetSize.height());
    };
    connect(exporter, &ImageExporter::completed, this, report);
    connect(exporter, &ImageExporter::failed, this, [report] { report(QString()); });
    connect(exporter, &ImageExporter::canceled, this, [report] { report(QString()); });
    exporter->run(false, target);
}

void WhiteboardCanvas::saveSnapshot(QUrl target)
{
    qDebug().noquote() << "<<<<<<<< saveSnapshot: " << target.toString();
    if (!window())
        return;
    const QString path = target.toLocalFile();
    QTimer::singleShot(kCaptureDelayMs, this, [this, path] {
        // Looked up again, because the window may have gone during the delay. If the canvas itself
        // goes, the timer does not fire.
        QQuickWindow* shown = window();
        if (!shown)
            return;
        // The window can be grabbed only on the GUI thread; just the writing moves to the pool.
        const QImage image = shown->grabWindow();
        // Counted before the job is queued, so the destructor also waits for one that has not
        // started yet.
        m_snapshotJobs->jobStarted();
        // The job holds its own reference to the counter, which therefore outlives the canvas if
        // jobEnded is still returning when the wait is over.
        ExportStatePtr jobs = m_snapshotJobs;
        QThreadPool::globalInstance()->start([this, jobs, path, image] {
            writeSnapshot(path, image);
            jobs->jobEnded();
        });
    });
}

// Runs on a pool thread, so receivers in the GUI thread get the signal queued under the default
// connection type.
void WhiteboardCanvas::writeSnapshot(QString path, QImage image)
{
    path = boardfiles::snapshotPath(path);
    QSaveFile file(path);
    // The steps stop at the first failure. QSaveFile replaces the target only on commit, so a
    // failed write leaves an existing file as it was. The format follows the file's suffix.
    const bool written = file.open(QIODevice::WriteOnly) && !image.isNull()
        && image.save(&file, QFileInfo(path).suffix().toLatin1().constData()) && file.commit();
    if (!written)
        WB_WARN << "cannot write" << path << file.errorString();
    Q_EMIT screenCaptured(path, written);
}

QString WhiteboardCanvas::captureFolder() const
{
    return m_captureDir ? m_captureDir->path() : QString();
}

// Runs one desktop capture at a time and only counts the requests that come meanwhile; each
// finished capture starts the next. Requests beyond the limit are dropped.
void WhiteboardCanvas::attachDesktopScreenshot()
{
    if (!window())
        return;
    if (m_captureRunning) {
        if (m_queuedCaptures >= kMaxQueuedCaptures) {
            // Logged once until a waiting capture gets its turn, so repeated requests do not flood
            // the log.
            if (!m_captureQueueFullLogged)
                WB_WARN << "a desktop capture is running and" << kMaxQueuedCaptures << "wait; capture dropped";
            m_captureQueueFullLogged = true;
            // A dropped request is answered too, so a caller waiting for the end is not left
            // hanging.
            Q_EMIT captureFinished();
            return;
        }
        ++m_queuedCaptures;
        return;
    }
    // Set before the delay, so requests during it are queued instead of starting a second capture.
    m_captureRunning = true;
    QTimer::singleShot(kCaptureDelayMs, this, &WhiteboardCanvas::startCapture);
}

void WhiteboardCanvas::startCapture()
{
    // One private folder serves all captures of this canvas and goes with its QTemporaryDir
    // object.
    if (!m_captureDir) {
        // QTemporaryDir makes its folder 0700.
        m_captureDir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("whiteboard-capture-XXXXXX")));
        if (!m_captureDir->isValid())
            WB_WARN << "cannot create a capture folder:" << m_captureDir->errorString();
    }
    QQuickWindow* shown = window();
    QScreen* screen = QGuiApplication::primaryScreen();
    const int width = shown ? shown->width() : 0;
    const int height = shown ? shown->height() : 0;
    auto* worker = new ScreenshotWorker(0, 0, width, height);
    // The screen is grabbed here on the GUI thread, and the worker gets only the finished image.
    // Without a window, screen or folder it is still started, because its finished signal is what
    // clears m_captureRunning.
    if (screen && shown && m_captureDir->isValid())
        worker->setCapture(screen->grabWindow(0).toImage(), m_captureDir->path());
    // The worker has no parent, since an object with one cannot change threads. m_captureWorker
    // remembers it, so the destructor can delete one that never ran.
    worker->moveToThread(m_workerThread.get());
    m_captureWorker = worker;
    connect(worker, &ScreenshotWorker::finished, worker, &QObject::deleteLater);
    // The canvas lives in the GUI thread, so this arrives there queued.
    connect(worker, &ScreenshotWorker::finished, this, &WhiteboardCanvas::onCaptureDesktopFinish);
    if (!m_workerThread->isRunning())
        m_workerThread->start(QThread::InheritPriority);
    // Queued into the worker's thread; if that thread is still starting, the call waits for its
    // event loop.
    QMetaObject::invokeMethod(worker, &ScreenshotWorker::process, Qt::QueuedConnection);
}

void WhiteboardCanvas::onCaptureDesktopFinish(bool result, QString filePath)
{
    if (result) {
        const QSizeF area = effectiveVisibleAreaSize();
        // The middle of the visible area in its own coordinates, since place adds the area's
        // position.
        addImage(QUrl::fromLocalFile(filePath), QPointF(area.width() / 2, area.height() / 2), true);
    }
    // The board keeps its own copy; screen contents do not stay behind.
    if (!filePath.isEmpty())
        QFile::remove(filePath);
    // Sent while m_captureRunning is still set: a receiver that asks for another capture is queued
    // and then picked up by the check below.
    Q_EMIT captureFinished();
    m_captureRunning = false;
    if (m_queuedCaptures > 0) {
        // Moves one request from waiting to running. The flag goes back on before the delay, and a
        // freed place arms the full-queue warning again.
        --m_queuedCaptures;
        m_captureQueueFullLogged = false;
        m_captureRunning = true;
        QTimer::singleShot(kCaptureDelayMs, this, &WhiteboardCanvas::startCapture);
    }
}

QUrl WhiteboardCanvas::picturesLocation() const
{
    return QUrl::fromLocalFile(boardfiles::knownFolderLocation(QStandardPaths::PicturesLocation));
}
