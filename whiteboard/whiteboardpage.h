#pragma once

#include <QList>
#include <QQuickPaintedItem>

class IShape;

// A board put aside by the canvas's newPage: holds its shape items (owned)
// until reloadPage takes them back. Pages are numbered per process.
class WhiteboardPage : public QQuickPaintedItem
{
    Q_OBJECT
public:
    explicit WhiteboardPage(QQuickItem* parent = nullptr);
    ~WhiteboardPage() override;

    // Each item becomes a child of the page in the Saved state.
    void addItems(const QList<IShape*>& items);
    QList<IShape*> items() const { return m_items; }
    // Forgets the items without deleting them.
    void clearItems() { m_items.clear(); }

    void paint(QPainter* painter) override;

private:
    QList<IShape*> m_items;
};
