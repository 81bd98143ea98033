#pragma once

#include "whiteboard/fixedshapeitem.h"

#include <QList>
#include <QUuid>

// A selection group: its members become its children while they belong to
// it, and gestures and style changes are forwarded to them. The group never
// deletes its members.
class GroupedShapeItem : public FixedShapeItem
{
public:
    explicit GroupedShapeItem(QQuickItem* parent = nullptr);
    ~GroupedShapeItem() override;

    void createModel() override;
    void setLineColor(const QColor& color) override;
    void setLineWidth(const int& width) override;
    void setBrushColor(const QColor& color) override;
    double minRotation() const override;
    double maxRotation() const override;
    bool pinchEnabled() const override;
    using IShape::dragFinished;
    using IShape::pinchFinished;
    void pinchFinished(double scale, double rotation, bool notifyPersistence) override;
    void dragFinished(QPointF position, bool notifyPersistence) override;
    using IShape::isInHitArea;
    bool isInHitArea(const QPointF& point, int tolerance) override;

    void addMember(IShape* item);
    // True when item was a member. With restoreParent the item goes back to
    // the group's parent in the Drawed state.
    bool removeMember(IShape* item, bool restoreParent);
    QList<IShape*> members() const { return m_members; }
    QList<QUuid> memberIds() const { return m_memberIds; }
    bool isEmpty() const { return m_members.isEmpty(); }
    bool isDrawn() const { return currentState() == QuivraTypes::Drawed; }

private:
    QList<IShape*> m_members;
    QList<QUuid> m_memberIds;
};

// Draws the group's dashed frame while the group is not selected.
class GroupedShape : public GroupedShapeItem
{
public:
    explicit GroupedShape(QQuickItem* parent = nullptr);

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    bool m_outlineHidden = false;
};
