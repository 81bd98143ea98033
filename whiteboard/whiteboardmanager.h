#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>

class ShapeModel;

namespace nuvel {

// One session's board while no canvas shows it: the shape JSON of every shape
// received, in arrival order. Only copies JSON: whoever hands a model to
// addShape keeps owning it. Lives on the GUI thread.
class WhiteBoardManager : public QObject
{
    Q_OBJECT
public:
    enum WhiteBoardTool { ToolNone = 0, ToolPen = 1, ToolEraser = 9 };
    Q_ENUM(WhiteBoardTool)

    explicit WhiteBoardManager(QObject* parent = nullptr);
    ~WhiteBoardManager() override;

    void addShape(ShapeModel* model);
    bool isEmpty() const { return m_shapes.isEmpty(); }
    QList<QJsonObject> shapes() const { return m_shapes; }

Q_SIGNALS:
    void whiteboardChanged();
    void shapeCreated(const ShapeModel* shape);

public Q_SLOTS:
    void onCleared();
    void clear();

private:
    QList<QJsonObject> m_shapes;
};

} // namespace nuvel
