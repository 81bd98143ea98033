/*
 * Declares the board item through which QML reads a document's url and reports the end of a
 * resize; geometry and model handling come from the shape base.
 */
#pragma once

#include "whiteboard/ishape.h"
#include "whiteboard/officedocumentmodel.h"

// A document on the board. It draws nothing: the QML view shows its url.
class OfficeDocumentItem : public Shape<OfficeDocumentModel>
{
    Q_OBJECT
    Q_PROPERTY(QString url READ url NOTIFY urlChanged)
public:
    explicit OfficeDocumentItem(QQuickItem* parent = nullptr, OfficeDocumentModel* model = nullptr);

    bool pinchEnabled() const override;
    void createModel() override;
    void bindModel() override;
    bool isValid() const override;
    using IShape::isInHitArea;
    bool isInHitArea(const QPointF& point, int tolerance) override;

    QString url() const;

    Q_INVOKABLE void resizeFinished(QPointF positionValue, QSizeF sizeValue, bool notifyPersistence);
    // Lets QML leave out the last argument, in which case the resize is announced with
    // notifyPersistence set to true.
    Q_INVOKABLE void resizeFinished(QPointF positionValue, QSizeF sizeValue)
    {
        resizeFinished(positionValue, sizeValue, true);
    }

Q_SIGNALS:
    void urlChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
};
