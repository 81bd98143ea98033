/*
 * Holds a picture and loads it from a file, either directly in the constructor or on a pool worker
 * through setPath. A worker's result comes back as a queued call to applyLoadedImage, and
 * emitImageLoaded then updates the size and the loaded flag. The link and its lock settle the race
 * between a running load and the model's destruction.
 */
#include "whiteboard/imagemodel.h"

#include "whiteboard/workerpool.h"

#include <QMetaObject>

#include <mutex>

struct ImageModel::LoadLink
{
    std::mutex lock;
    ImageModel* model = nullptr;  // null once the model is gone
    PoolWorker* worker = nullptr; // the worker lent to the model, if any
};

ImageModel::ImageModel(QObject* parent)
    : ShapeModel(parent)
    , m_link(std::make_shared<LoadLink>())
{
    m_link->model = this;
    setType(QuivraTypes::Image);
    setPosition(QPointF(0, 0));
    setRotation(0);
    setCurrentState(QuivraTypes::Drawed);
}

ImageModel::ImageModel(const QString& path, QObject* parent)
    : ShapeModel(parent)
    , m_path(path)
    , m_link(std::make_shared<LoadLink>())
{
    m_link->model = this;
    if (!path.isEmpty()) {
        m_image = QImage(path);
        m_loaded = !m_image.isNull();
    }
    setType(QuivraTypes::Image);
    setPosition(QPointF(0, 0));
    // A null image has size 0 by 0, so an empty or unreadable path gives the model a zero size.
    setSize(QSizeF(m_image.size()));
    setRotation(0);
    setCurrentState(QuivraTypes::Drawed);
}

ImageModel::~ImageModel()
{
    PoolWorker* worker = nullptr;
    {
        // The destructor and the load task both take the worker out of the link under this lock,
        // so one loan is not returned by both.
        std::lock_guard<std::mutex> lock(m_link->lock);
        m_link->model = nullptr;
        worker = m_link->worker;
        m_link->worker = nullptr;
        if (worker)
            worker->clear();
    }
    WhiteboardWorkerPool::instance().giveBack(worker);
    Q_EMIT imageDeleted();
}

void ImageModel::addPoint(const QPointF&) {}

void ImageModel::setPath(const QString& path)
{
    m_loaded = false;
    m_path = path;
    // An empty path loads nothing but keeps the present image: its size is applied again and
    // imageLoaded is still emitted.
    if (path.isEmpty()) {
        if (!m_image.isNull()) {
            setSize(QSizeF(m_image.size()));
            m_loaded = true;
        }
        Q_EMIT imageLoaded();
        return;
    }

    PoolWorker* worker;
    {
        std::lock_guard<std::mutex> lock(m_link->lock);
        worker = m_link->worker;
    }
    if (!worker) {
        worker = WhiteboardWorkerPool::instance().take();
        if (!worker)
            return;
        std::lock_guard<std::mutex> lock(m_link->lock);
        m_link->worker = worker;
    }

    worker->post([link = m_link, path] {
        // Decoding runs before the lock is taken, so the destructor does not wait on the lock for
        // a slow file.
        const QImage image(path);
        std::lock_guard<std::mutex> lock(link->lock);
        if (link->worker) {
            WhiteboardWorkerPool::instance().giveBack(link->worker);
            link->worker = nullptr;
        }
        // Posted while the model cannot finish destruction (it needs the lock);
        // its destructor then discards the queued call.
        if (link->model) {
            ImageModel* model = link->model;
            QMetaObject::invokeMethod(
                model, [model, image] { model->applyLoadedImage(image); }, Qt::QueuedConnection);
        }
    });
}

void ImageModel::applyLoadedImage(const QImage& image)
{
    m_image = image;
    emitImageLoaded();
}

// A failed load leaves the size alone and m_loaded false, yet imageLoaded is still emitted, so
// listeners must ask isLoaded().
void ImageModel::emitImageLoaded()
{
    if (!m_image.isNull()) {
        setSize(QSizeF(m_image.size()));
        m_loaded = true;
    }
    Q_EMIT imageLoaded();
}

void ImageModel::toJson(QJsonObject& json) const
{
    ShapeModel::toJson(json);
    if (!m_url.isEmpty())
        json.insert(QStringLiteral("url"), m_url);
    else
        json.insert(QStringLiteral("path"), m_path);
}

void ImageModel::fromJson(const QJsonObject& json)
{
    ShapeModel::fromJson(json);
    m_path = json.value(QStringLiteral("path")).toString();
    m_url = json.value(QStringLiteral("url")).toString();
}
