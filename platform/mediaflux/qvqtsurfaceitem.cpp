/*
 * Draws the current frame of a QTVideoSource in a Qt Quick scene, converting YUV to RGB in a
 * fragment shader. On the GUI thread, `frameUpdated` leads to `onFrameUpdated`, which reports size
 * and rotation changes and schedules a repaint. On the render thread, `updatePaintNode` then gives
 * the frame to a FrameNode, whose YuvMaterial uploads the planes when YuvShader prepares the draw.
 * The item and its source hold mutual links, which `setSource` keeps in step.
 */
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include "platform/mediaflux/qtvideosource.h"

#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QThread>

#ifndef GL_UNPACK_ROW_LENGTH
// Some OpenGL ES 2 headers lack this constant; `rowLengthSupported` decides at run time whether it
// may be used.
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

namespace mediaflux {

namespace {

// Rows of 4:2:0 chroma.
int chromaRows(int height) { return (height + 1) / 2; }

// Maps (Y, Cb, Cr, 1) as sampled from the textures (0..1) to RGB.
QMatrix4x4 yuvToRgb(ColorMatrix matrix, ColorRange range)
{
    // Anything other than BT.709 gets the BT.601 weights.
    const float kr = matrix == COLOR_MATRIX_BT709 ? 0.2126f : 0.299f;
    const float kb = matrix == COLOR_MATRIX_BT709 ? 0.0722f : 0.114f;
    const float kg = 1.0f - kr - kb;
    const bool full = range == COLOR_RANGE_FULL;
    // Limited range puts luma in 16..235 and chroma in 224 steps around 128. Luma 16 thus maps to
    // 0 and 235 to (235 - 16) / 219 = 1.
    const float ys = full ? 1.0f : 255.0f / 219.0f;
    const float yo = full ? 0.0f : 16.0f / 255.0f;
    const float cs = full ? 1.0f : 255.0f / 224.0f;
    const float co = 128.0f / 255.0f;
    // R = Y + 2(1-kr) Cr; G = Y - 2kb(1-kb)/kg Cb - 2kr(1-kr)/kg Cr; B = Y + 2(1-kb) Cb
    const float rv = 2.0f * (1.0f - kr) * cs;
    const float gu = -2.0f * kb * (1.0f - kb) / kg * cs;
    const float gv = -2.0f * kr * (1.0f - kr) / kg * cs;
    const float bu = 2.0f * (1.0f - kb) * cs;
    // Listed row by row; the last column folds in the offsets, so R = ys * (Y - yo) + rv * (Cr -
    // co). For full-range BT.601, rv is 2 * (1 - 0.299) = 1.402, and neutral chroma (128) leaves R
    // = G = B = Y.
    return QMatrix4x4(ys, 0.0f, rv, -ys * yo - rv * co,
                      ys, gu, gv, -ys * yo - (gu + gv) * co,
                      ys, bu, 0.0f, -ys * yo - bu * co,
                      0.0f, 0.0f, 0.0f, 1.0f);
}

// One plane as the GL texture it is uploaded into.
struct PlaneLayout {
    const uint8_t* data;
    int stride;   // bytes
    int width;    // texels
    int height;
    // 1 for a single component, 2 for interleaved chroma.
    int bytesPerTexel;
};

class YuvMaterial;

// One class serves two fragment programs, chosen by `m_nv12`. The scene graph shares a shader
// among materials of one type, so YuvMaterial must report a different type for each layout.
class YuvShader : public QSGMaterialShader {
public:
    explicit YuvShader(bool nv12)
        : m_nv12(nv12)
    {
    }

    const char* vertexShader() const override
    {
        return "uniform highp mat4 qt_Matrix;\n"
               "attribute highp vec4 qt_VertexPosition;\n"
               "attribute highp vec2 qt_VertexTexCoord;\n"
               "varying highp vec2 texCoord;\n"
               "void main() {\n"
               "    texCoord = qt_VertexTexCoord;\n"
               "    gl_Position = qt_Matrix * qt_VertexPosition;\n"
               "}\n";
    }

    const char* fragmentShader() const override
    {
        // The interleaved plane is uploaded as luminance-alpha, so the first chroma byte is read
        // from r and the second from a. Multiplying the whole colour by the opacity gives the
        // premultiplied alpha that the scene graph blends with.
        if (m_nv12) {
            return "uniform sampler2D yPlane;\n"
                   "uniform sampler2D uvPlane;\n"
                   "uniform highp mat4 colorMatrix;\n"
                   "uniform lowp float opacity;\n"
                   "varying highp vec2 texCoord;\n"
                   "void main() {\n"
                   "    highp vec2 uv = texture2D(uvPlane, texCoord).ra;\n"
                   "    highp vec4 yuv = vec4(texture2D(yPlane, texCoord).r, uv, 1.0);\n"
                   "    gl_FragColor = vec4(clamp((colorMatrix * yuv).rgb, 0.0, 1.0), 1.0) * opacity;\n"
                   "}\n";
        }
        return "uniform sampler2D yPlane;\n"
               "uniform sampler2D uPlane;\n"
               "uniform sampler2D vPlane;\n"
               "uniform highp mat4 colorMatrix;\n"
               "uniform lowp float opacity;\n"
               "varying highp vec2 texCoord;\n"
               "void main() {\n"
               "    highp vec4 yuv = vec4(texture2D(yPlane, texCoord).r, texture2D(uPlane, texCoord).r,\n"
               "                          texture2D(vPlane, texCoord).r, 1.0);\n"
               "    gl_FragColor = vec4(clamp((colorMatrix * yuv).rgb, 0.0, 1.0), 1.0) * opacity;\n"
               "}\n";
    }

    char const* const* attributeNames() const override
    {
        // The order must match the attributes of `defaultAttributes_TexturedPoint2D`: position
        // first, then texture coordinate. The null ends the list.
        static const char* const names[] = {"qt_VertexPosition", "qt_VertexTexCoord", nullptr};
        return names;
    }

    void initialize() override
    {
        m_matrixId = program()->uniformLocation("qt_Matrix");
        m_opacityId = program()->uniformLocation("opacity");
        m_colorMatrixId = program()->uniformLocation("colorMatrix");
        m_samplerIds[0] = program()->uniformLocation("yPlane");
        m_samplerIds[1] = program()->uniformLocation(m_nv12 ? "uvPlane" : "uPlane");
        // -1 marks a sampler this program does not have; `updateState` skips it.
        m_samplerIds[2] = m_nv12 ? -1 : program()->uniformLocation("vPlane");
    }

    void updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;

private:
    bool m_nv12;
    int m_matrixId = -1;
    int m_opacityId = -1;
    int m_colorMatrixId = -1;
    int m_samplerIds[3] = {-1, -1, -1};
};

// The picture's planes as textures. The frame is set while the GUI thread
// waits (updatePaintNode); the planes are uploaded when the node is drawn, so
// a surface that is not drawn uploads nothing. Render thread only.
class YuvMaterial : public QSGMaterial {
public:
    explicit YuvMaterial(bool nv12)
        : m_nv12(nv12)
    {
        // The picture is opaque, so the material itself asks for no blending.
        setFlag(Blending, false);
    }

    ~YuvMaterial() override
    {
        // Deleting textures needs a current context. Testing the first name is enough, because
        // `bindPlanes` creates them together.
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (context && m_textures[0])
            context->functions()->glDeleteTextures(planeCount(), m_textures);
    }

    QSGMaterialType* type() const override
    {
        // The addresses of these statics serve as the type identity, one for each shader variant.
        static QSGMaterialType planar;
        static QSGMaterialType nv12;
        return m_nv12 ? &nv12 : &planar;
    }

    QSGMaterialShader* createShader() const override { return new YuvShader(m_nv12); }

    // Every surface has a picture of its own: never batched with another.
    int compare(const QSGMaterial* other) const override
    {
        return this == other ? 0 : (this < other ? -1 : 1);
    }

    bool isNv12() const { return m_nv12; }

    void setFrame(const std::shared_ptr<VideoDataFrame>& frame)
    {
        // Frames are compared by pointer: the same frame is not uploaded again, even if its pixels
        // were changed in place. The frame must not be null.
        if (frame == m_frame)
            return;
        m_frame = frame;
        m_colorMatrix = yuvToRgb(effectiveColorMatrix(*frame), effectiveColorRange(*frame));
        m_uploaded = false;
    }

    const QMatrix4x4& colorMatrix() const { return m_colorMatrix; }

    // Uploads a picture not yet uploaded and binds the planes to units 0..n-1.
    void bindPlanes(QOpenGLFunctions* gl)
    {
        const int count = planeCount();
        // Created on first draw, when the context is current. The default minifying filter expects
        // mipmaps, which these textures lack, so a linear one must be set; clamping is what OpenGL
        // ES 2 requires for sizes that are not powers of two.
        if (!m_textures[0]) {
            gl->glGenTextures(count, m_textures);
            for (int i = 0; i < count; ++i) {
                gl->glBindTexture(GL_TEXTURE_2D, m_textures[i]);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            }
        }
        const bool upload = !m_uploaded && m_frame;
        if (upload) {
            // Rows may have any byte length. At the default alignment of 4, GL would step 8 bytes
            // for a tightly packed row of 5.
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        }
        // Counting down leaves unit 0 active for whatever is drawn next.
        for (int i = count - 1; i >= 0; --i) {
            gl->glActiveTexture(GL_TEXTURE0 + i);
            gl->glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            if (upload)
                uploadPlane(gl, i, planeLayout(i));
        }
        if (upload) {
            // Restores the GL default, since pixel store state belongs to the context that other
            // uploads share.
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            m_uploaded = true;
        }
    }

private:
    int planeCount() const { return m_nv12 ? 2 : 3; }

    PlaneLayout planeLayout(int index) const
    {
        const VideoDataFrame& f = *m_frame;
        if (index == 0)
            return {f.plane(0), f.planeStride(0), f.width, f.height, 1};
        // Rounded up so an odd last column keeps its chroma: a width of 641 gives 321 texels.
        const int cw = (f.width + 1) / 2;
        return {f.plane(index), f.planeStride(index), cw, chromaRows(f.height), m_nv12 ? 2 : 1};
    }

    void uploadPlane(QOpenGLFunctions* gl, int index, const PlaneLayout& plane)
    {
        const GLenum format = plane.bytesPerTexel == 2 ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
        const QSize size(plane.width, plane.height);
        // Storage is reallocated only when the size changes. `m_allocated` starts as an invalid
        // QSize, so the first upload allocates.
        if (m_allocated[index] != size) {
            gl->glTexImage2D(GL_TEXTURE_2D, 0, format, plane.width, plane.height, 0, format, GL_UNSIGNED_BYTE,
                             nullptr);
            m_allocated[index] = size;
        }
        // GL reads exactly width texels of each row: nothing past the plane.
        if (rowLengthSupported() && plane.stride % plane.bytesPerTexel == 0) {
            // The row length counts texels, not bytes, hence the divisibility test: a two-byte
            // plane with a stride of 1300 gives 650. It goes back to 0 afterwards so other uploads
            // are unaffected.
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, plane.stride / plane.bytesPerTexel);
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, plane.width, plane.height, format, GL_UNSIGNED_BYTE,
                                plane.data);
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            return;
        }
        // Without row length support, one call per row steps over the padding.
        for (int row = 0; row < plane.height; ++row) {
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, plane.width, 1, format, GL_UNSIGNED_BYTE,
                                plane.data + static_cast<size_t>(row) * plane.stride);
        }
    }

    static bool rowLengthSupported()
    {
        // Desktop OpenGL has the row length setting; OpenGL ES gained it in version 3. Needs a
        // current context.
        const QOpenGLContext* context = QOpenGLContext::currentContext();
        return !context->isOpenGLES() || context->format().majorVersion() >= 3;
    }

    bool m_nv12;
    // This reference keeps the pixels alive until the delayed upload.
    std::shared_ptr<VideoDataFrame> m_frame;
    bool m_uploaded = false;
    QMatrix4x4 m_colorMatrix;
    GLuint m_textures[3] = {0, 0, 0};
    QSize m_allocated[3];
};

void YuvShader::updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial*)
{
    // The cast holds because this shader is created by YuvMaterial alone.
    auto* material = static_cast<YuvMaterial*>(newMaterial);
    QOpenGLFunctions* gl = state.context()->functions();
    if (state.isMatrixDirty())
        program()->setUniformValue(m_matrixId, state.combinedMatrix());
    if (state.isOpacityDirty())
        program()->setUniformValue(m_opacityId, state.opacity());
    // Sampler i reads texture unit i, the numbering `bindPlanes` uses.
    for (int i = 0; i < 3; ++i) {
        if (m_samplerIds[i] >= 0)
            program()->setUniformValue(m_samplerIds[i], i);
    }
    // Set on each call, because another surface with its own colour matrix may have used this
    // shared shader last.
    program()->setUniformValue(m_colorMatrixId, material->colorMatrix());
    material->bindPlanes(gl);
}

bool isNv12(const VideoDataFrame& frame) { return frame.colorFormat == COLOR_FORMAT_NV12; }

// Formats outside the 4:2:0 layouts handled here are not drawn, and `updatePaintNode` removes the
// picture.
bool drawable(const VideoDataFrame& frame)
{
    switch (frame.colorFormat) {
    case COLOR_FORMAT_I420:
    case COLOR_FORMAT_YV12:
    case COLOR_FORMAT_YUV420P:
    case COLOR_FORMAT_NV12:
        return frame.isValid();
    default:
        return false;
    }
}

// Lives on the render thread; its material holds the picture's textures.
class FrameNode : public QSGGeometryNode {
public:
    explicit FrameNode(bool nv12)
        : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
        , m_material(nv12)
    {
        // Geometry and material are members and no ownership flags are set, so the node does not
        // delete them separately.
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
        setGeometry(&m_geometry);
        setMaterial(&m_material);
    }

    // The layout is fixed when the node is built, so a frame of the other kind needs a new node.
    bool fits(const VideoDataFrame& frame) const { return m_material.isNv12() == isNv12(frame); }

    void show(const std::shared_ptr<VideoDataFrame>& frame, const QRectF& bounds)
    {
        if (frame != m_frame) {
            m_material.setFrame(frame);
            m_frame = frame;
            markDirty(DirtyMaterial);
        }
        // Fits the picture into the bounds, centred, with its proportions kept: 1920x1080 in
        // 800x800 becomes 800x450, starting 175 below the top.
        QSizeF picture(frame->width, frame->height);
        picture.scale(bounds.size(), Qt::KeepAspectRatio);
        const QRectF r(bounds.center().x() - picture.width() / 2, bounds.center().y() - picture.height() / 2,
                       picture.width(), picture.height());
        // The vertices are rewritten only when the rectangle moves or resizes; a new frame of the
        // same size dirties just the material.
        if (r != m_rect) {
            QSGGeometry::updateTexturedRectGeometry(&m_geometry, r, QRectF(0, 0, 1, 1));
            m_rect = r;
            markDirty(DirtyGeometry);
        }
    }

private:
    QSGGeometry m_geometry;
    YuvMaterial m_material;
    std::shared_ptr<VideoDataFrame> m_frame;
    QRectF m_rect;
};

} // namespace

QVQTSurfaceItem::QVQTSurfaceItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph would not call `updatePaintNode`.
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
    // Changed before either source is called: `removeRenderItem` and `setRenderItem` look back at
    // this item's source, and seeing the new value stops them from calling `setSource` again.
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
    // An object of another type casts to null and so detaches the current source.
    setSource(qobject_cast<QTVideoSource*>(source));
}

QWindow* QVQTSurfaceItem::getWindow() const
{
    return window();
}

void QVQTSurfaceItem::onFrameUpdated()
{
    std::shared_ptr<VideoDataFrame> frame = m_source ? m_source->currentFrame() : nullptr;
    // With no frame, as after a flush, the last size and rotation are kept and no change is
    // signalled, but the repaint is still requested to clear the picture.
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
    // A hidden surface is brought up to date when it shows again.
    if (isVisible())
        update();
    else
        m_updateWhenShown = true;
}

void QVQTSurfaceItem::onSourceDestroyed()
{
    // `destroyed` comes from the QObject destructor, when the QTVideoSource part is already gone,
    // so nothing is called on the source here.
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
    // Returning null makes the scene graph forget the node, so it has to be deleted here. This
    // also clears the picture after a flush.
    if (!frame || !drawable(*frame) || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    // The cast holds because this method returns no other node type.
    auto* node = static_cast<FrameNode*>(old);
    if (node && !node->fits(*frame)) {
        delete node;
        node = nullptr;
    }
    if (!node)
        node = new FrameNode(isNv12(*frame));
    node->show(frame, boundingRect());
    return node;
}

void QVQTSurfaceItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Makes up for the repaint that `onFrameUpdated` put off while the item was hidden.
    if (change == ItemVisibleHasChanged && value.boolValue && m_updateWhenShown) {
        m_updateWhenShown = false;
        update();
    }
    if (change != ItemSceneChange)
        return;
    // After a move to another window, the old one must no longer trigger the signal.
    disconnect(m_surfaceConnection);
    QQuickWindow* window = value.window;
    if (!window)
        return;
    // Reported from the event loop, so handlers set up with the item hear it.
    if (window->openglContext()) {
        // The context already exists, so waiting for `sceneGraphInitialized` could miss it.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT nativeSurfaceChanged(); }, Qt::QueuedConnection);
        return;
    }
    m_surfaceConnection = connect(
        window, &QQuickWindow::sceneGraphInitialized, this,
        [this] {
            // A window can initialise its scene graph again later; disconnecting limits the report
            // to the first time.
            disconnect(m_surfaceConnection);
            Q_EMIT nativeSurfaceChanged();
        },
        Qt::QueuedConnection);
}

} // namespace mediaflux
