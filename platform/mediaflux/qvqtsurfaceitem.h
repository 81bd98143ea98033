#pragma once

#include "platform/mediaflux/qtvideosource.h"

#include <QPointer>
#include <QQuickItem>
#include <QSize>

class QWindow;

namespace mediaflux {

// Draws the latest frame of its source, aspect-fitted, through the scene graph:
// the planes are uploaded as they are and a fragment shader converts them to
// RGB by the frame's colour matrix and range. The frame's rotation is reported
// as `frameRotation` for the view to apply.
class QVQTSurfaceItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject* source READ sourceObject WRITE setSourceObject NOTIFY sourceChanged)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
    Q_PROPERTY(int frameRotation READ frameRotation NOTIFY frameRotationChanged)
public:
    explicit QVQTSurfaceItem(QQuickItem* parent = nullptr);
    ~QVQTSurfaceItem() override;

    QTVideoSource* source() const { return m_source.data(); }
    void setSource(QTVideoSource* source);
    QObject* sourceObject() const;
    void setSourceObject(QObject* source);

    QSize frameSize() const { return m_frameSize; }
    int frameRotation() const { return m_frameRotation; }

    // The window the item is drawn in, or null before it is shown.
    QWindow* getWindow() const;

Q_SIGNALS:
    void sourceChanged();
    void frameSizeChanged();
    void frameRotationChanged();
    // The item's window has its drawing surface (once per window it enters).
    void nativeSurfaceChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void onFrameUpdated();
    void onSourceDestroyed();

    QPointer<QTVideoSource> m_source;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_destroyedConnection;
    QMetaObject::Connection m_surfaceConnection;
    QSize m_frameSize;
    int m_frameRotation = 0;
    bool m_updateWhenShown = false;
};

} // namespace mediaflux
