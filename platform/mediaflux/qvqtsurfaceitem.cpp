#include "platform/mediaflux/qvqtsurfaceitem.h"

#include "platform/mediaflux/qtvideosource.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGOpaqueTextureMaterial>
#include <QSGTexture>
#include <QThread>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <vector>

namespace mediaflux {

namespace {

AVPixelFormat pixelFormatOf(ColorFormat format)
{
    switch (format) {
    case COLOR_FORMAT_I420:
    case COLOR_FORMAT_YV12:
    case COLOR_FORMAT_YUV420P:
        return AV_PIX_FMT_YUV420P;
    case COLOR_FORMAT_NV12:
        return AV_PIX_FMT_NV12;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// An RGBA texture that is created once per picture size and refilled in place.
class FrameTexture : public QSGTexture {
public:
    ~FrameTexture() override
    {
        if (m_id && QOpenGLContext::currentContext())
            QOpenGLContext::currentContext()->functions()->glDeleteTextures(1, &m_id);
    }

    int textureId() const override { return static_cast<int>(m_id); }
    QSize textureSize() const override { return m_size; }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }

    void bind() override
    {
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        if (!m_id)
            gl->glGenTextures(1, &m_id);
        gl->glBindTexture(GL_TEXTURE_2D, m_id);
        if (m_dirty) {
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            if (m_allocated != m_size) {
                gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_size.width(), m_size.height(), 0, GL_RGBA,
                                 GL_UNSIGNED_BYTE, m_pixels.data());
                m_allocated = m_size;
            } else {
                gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_size.width(), m_size.height(), GL_RGBA,
                                    GL_UNSIGNED_BYTE, m_pixels.data());
            }
            m_dirty = false;
        }
        updateBindOptions(m_allocated != m_boundOptionsFor);
        m_boundOptionsFor = m_allocated;
    }

    // Converts the frame into the pixel store; the upload follows at bind.
    bool load(const VideoDataFrame& frame)
    {
        const AVPixelFormat from = pixelFormatOf(frame.colorFormat);
        if (from == AV_PIX_FMT_NONE)
            return false;
        m_scaler = sws_getCachedContext(m_scaler, frame.width, frame.height, from, frame.width, frame.height,
                                        AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return false;
        m_size = QSize(frame.width, frame.height);
        m_pixels.resize(static_cast<size_t>(frame.width) * frame.height * 4);
        const uint8_t* planes[3] = {frame.plane(0), frame.plane(1), frame.plane(2)};
        const int strides[3] = {frame.planeStride(0), frame.planeStride(1), frame.planeStride(2)};
        uint8_t* out[1] = {m_pixels.data()};
        const int outStride[1] = {frame.width * 4};
        sws_scale(m_scaler, planes, strides, 0, frame.height, out, outStride);
        m_dirty = true;
        return true;
    }

    void release()
    {
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
    }

private:
    GLuint m_id = 0;
    QSize m_size;
    QSize m_allocated;
    QSize m_boundOptionsFor;
    bool m_dirty = false;
    std::vector<uint8_t> m_pixels;
    SwsContext* m_scaler = nullptr;
};

// Lives on the render thread; owns the texture and the converter.
class FrameNode : public QSGGeometryNode {
public:
    FrameNode()
        : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
    {
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
        setGeometry(&m_geometry);
        m_material.setTexture(&m_texture);
        m_material.setFiltering(QSGTexture::Linear);
        setMaterial(&m_material);
    }
    ~FrameNode() override { m_texture.release(); }

    bool show(const std::shared_ptr<VideoDataFrame>& frame, const QRectF& bounds)
    {
        if (frame != m_frame) {
            if (!m_texture.load(*frame))
                return false;
            m_frame = frame;
            markDirty(DirtyMaterial);
        }
        QSizeF picture(frame->width, frame->height);
        picture.scale(bounds.size(), Qt::KeepAspectRatio);
        const QRectF r(bounds.center().x() - picture.width() / 2, bounds.center().y() - picture.height() / 2,
                       picture.width(), picture.height());
        QSGGeometry::updateTexturedRectGeometry(&m_geometry, r, QRectF(0, 0, 1, 1));
        markDirty(DirtyGeometry);
        return true;
    }

private:
    QSGGeometry m_geometry;
    QSGOpaqueTextureMaterial m_material;
    FrameTexture m_texture;
    // Held so an unchanged frame is not converted again.
    std::shared_ptr<VideoDataFrame> m_frame;
};

} // namespace

QVQTSurfaceItem::QVQTSurfaceItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

QVQTSurfaceItem::~QVQTSurfaceItem()
{
    setSource(nullptr);
}

void QVQTSurfaceItem::setSource(QTVideoSource* source)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (source == m_source)
        return;
    QTVideoSource* previous = m_source;
    disconnect(m_frameConnection);
    disconnect(m_destroyedConnection);
    m_source = source;
    if (previous && previous->getRenderItem() == this)
        previous->removeRenderItem();
    if (source) {
        m_frameConnection = connect(source, &QTVideoSource::frameUpdated, this, &QVQTSurfaceItem::onFrameUpdated);
        m_destroyedConnection =
            connect(source, &QObject::destroyed, this, &QVQTSurfaceItem::onSourceDestroyed);
        if (source->getRenderItem() != this)
            source->setRenderItem(this);
    }
    onFrameUpdated();
    Q_EMIT sourceChanged();
}

QObject* QVQTSurfaceItem::sourceObject() const
{
    return m_source.data();
}

void QVQTSurfaceItem::setSourceObject(QObject* source)
{
    setSource(qobject_cast<QTVideoSource*>(source));
}

QWindow* QVQTSurfaceItem::getWindow() const
{
    return window();
}

void QVQTSurfaceItem::onFrameUpdated()
{
    std::shared_ptr<VideoDataFrame> frame = m_source ? m_source->currentFrame() : nullptr;
    const QSize size = frame ? QSize(frame->width, frame->height) : QSize();
    const int rotation = frame ? frame->rotation : m_frameRotation;
    if (size.isValid() && size != m_frameSize) {
        m_frameSize = size;
        Q_EMIT frameSizeChanged();
    }
    if (rotation != m_frameRotation) {
        m_frameRotation = rotation;
        Q_EMIT frameRotationChanged();
    }
    update();
}

void QVQTSurfaceItem::onSourceDestroyed()
{
    m_source = nullptr;
    disconnect(m_frameConnection);
    disconnect(m_destroyedConnection);
    update();
    Q_EMIT sourceChanged();
}

QSGNode* QVQTSurfaceItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    // The GUI thread is blocked here, so the source cannot go away meanwhile.
    std::shared_ptr<VideoDataFrame> frame = m_source ? m_source->currentFrame() : nullptr;
    if (!frame || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<FrameNode*>(old);
    if (!node)
        node = new FrameNode();
    if (!node->show(frame, boundingRect())) {
        delete node;
        return nullptr;
    }
    return node;
}

void QVQTSurfaceItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    disconnect(m_surfaceConnection);
    QQuickWindow* window = value.window;
    if (!window)
        return;
    // Reported from the event loop, so handlers set up with the item hear it.
    if (window->openglContext()) {
        QMetaObject::invokeMethod(this, [this] { Q_EMIT nativeSurfaceChanged(); }, Qt::QueuedConnection);
        return;
    }
    m_surfaceConnection = connect(
        window, &QQuickWindow::sceneGraphInitialized, this,
        [this] {
            disconnect(m_surfaceConnection);
            Q_EMIT nativeSurfaceChanged();
        },
        Qt::QueuedConnection);
}

} // namespace mediaflux
