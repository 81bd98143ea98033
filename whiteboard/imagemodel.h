#pragma once

#include "whiteboard/shapemodel.h"

#include <QImage>

#include <memory>

class PoolWorker;

// A picture on the board. A path given to the constructor loads at once on
// the calling thread; `setPath` loads on a worker of the whiteboard pool and
// applies the result on the model's thread.
class ImageModel : public ShapeModel
{
    Q_OBJECT
public:
    explicit ImageModel(QObject* parent = nullptr);
    explicit ImageModel(const QString& path, QObject* parent = nullptr);
    ~ImageModel() override;

    void addPoint(const QPointF& point) override;
    void toJson(QJsonObject& json) const override;
    void fromJson(const QJsonObject& json) override;

    const QImage& image() const { return m_image; }
    bool isLoaded() const { return m_loaded; }
    QString path() const { return m_path; }
    QString url() const { return m_url; }
    void setPath(const QString& path);

    Q_INVOKABLE void emitImageLoaded();

Q_SIGNALS:
    void imageLoaded();
    void imageDeleted();

private:
    // Shared with the model's load tasks: a task reaches the model only
    // through it, under its lock, so a destroyed model is never touched.
    struct LoadLink;

    void applyLoadedImage(const QImage& image);

    QImage m_image;
    QString m_path;
    QString m_url;
    bool m_loaded = false;
    std::shared_ptr<LoadLink> m_link;
};
