/*
 * Holds shape items set aside from a canvas and deletes those still listed when it is destroyed.
 * addItems() makes the page both the QObject parent and the visual parent.
 */
#include "whiteboard/whiteboardpage.h"

#include "whiteboard/ishape.h"

#include <QPainter>
#include <QPen>

#include <atomic>

namespace {
std::atomic<int> pageCounter{1};
}

WhiteboardPage::WhiteboardPage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // The counter starts at 1, so the first page is named "WhiteboardPage1".
    setObjectName(QStringLiteral("%1%2").arg(QLatin1String(metaObject()->className())).arg(pageCounter++));
    setFlag(ItemHasContents, true);
    setRenderTarget(QQuickPaintedItem::Image);
}

WhiteboardPage::~WhiteboardPage()
{
    // A deleted item leaves its parent's child list, so the QObject teardown does not delete it
    // again.
    qDeleteAll(m_items);
}

void WhiteboardPage::addItems(const QList<IShape*>& items)
{
    for (IShape* item : items) {
        if (!item)
            continue;
        // Also the QObject parent, so the canvas's teardown cannot free an
        // item the page still lists.
        item->setParent(this);
        item->setParentItem(this);
        item->markSaved();
        m_items.append(item);
    }
}

void WhiteboardPage::paint(QPainter* painter)
{
    painter->setPen(QPen(QBrush(Qt::blue, Qt::SolidPattern), 20, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter->drawRect(boundingRect());
}
