#include "whiteboard/whiteboardmanager.h"

#include "whiteboard/shapemodel.h"

namespace nuvel {

WhiteBoardManager::WhiteBoardManager(QObject* parent)
    : QObject(parent)
{
}

WhiteBoardManager::~WhiteBoardManager() = default;

void WhiteBoardManager::addShape(ShapeModel* model)
{
    if (!model)
        return;
    QJsonObject json;
    model->toJson(json);
    m_shapes.append(json);
}

void WhiteBoardManager::onCleared()
{
    m_shapes.clear();
}

void WhiteBoardManager::clear()
{
    m_shapes.clear();
}

} // namespace nuvel
