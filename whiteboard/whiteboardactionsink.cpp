/*
 * Turns the steps of canvas actions into JSON messages. Small helpers build the field sets and can
 * be nested, each sender picks the set its action needs, and sendObject adds the action number and
 * passes the text to the virtual send. Nothing is stored between calls, so the order of messages
 * is the order in which the senders are called.
 */
#include "whiteboard/whiteboardactionsink.h"

#include "whiteboard/ishape.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonObject idAndType(const QByteArray& id, QuivraTypes::ShapeType type)
{
    // The id bytes are taken over as they come, and the type travels as its enum number.
    return {{QStringLiteral("uuid"), QString::fromLatin1(id)}, {QStringLiteral("type"), int(type)}};
}

QJsonObject withPoint(QJsonObject fields, QPointF position)
{
    // The object comes in by value, so adding to it leaves the caller's copy alone and calls can
    // be nested, as in withPoint(idAndType(id, type), position).
    fields.insert(QStringLiteral("x"), position.x());
    fields.insert(QStringLiteral("y"), position.y());
    return fields;
}

QJsonObject withTransform(QJsonObject fields, float rotate, float scale)
{
    // JSON numbers are doubles. Widening keeps the float's own value, so a scale of 0.1f is
    // written as about 0.10000000149.
    fields.insert(QStringLiteral("rotate"), double(rotate));
    fields.insert(QStringLiteral("scale"), double(scale));
    return fields;
}

QJsonArray idArray(const QList<QUuid>& ids)
{
    QJsonArray array;
    // QUuid writes the form with braces, and an empty list gives an empty array.
    for (const QUuid& id : ids)
        array.append(id.toString());
    return array;
}

QJsonObject groupAndType(const QList<QUuid>& ids, QuivraTypes::ShapeType type)
{
    // A group uses the same "uuid" key as a single shape but with an array as its value; a
    // receiver tells the two apart by the action number.
    return {{QStringLiteral("uuid"), idArray(ids)}, {QStringLiteral("type"), int(type)}};
}

QJsonObject idOnly(const QByteArray& id)
{
    return {{QStringLiteral("uuid"), QString::fromLatin1(id)}};
}

QJsonObject groupOnly(const QList<QUuid>& ids)
{
    return {{QStringLiteral("uuid"), idArray(ids)}};
}

} // namespace

void WhiteboardActionSink::sendObject(Action action, const QJsonObject& fields)
{
    // The fields are const, so the action goes into a copy. A field already named "action" would
    // be replaced by it.
    QJsonObject message = fields;
    message.insert(QStringLiteral("action"), int(action));
    send(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void WhiteboardActionSink::sendShapeStart(IShape* shape, QPointF position)
{
    // The id, colours and line width are read from the shape itself, so there is nothing to send
    // without one.
    if (!shape)
        return;
    QJsonObject fields = withPoint(idAndType(shape->id(), shape->type()), position);
    // Signed ARGB, as in the shape JSON.
    fields.insert(QStringLiteral("line-color"), qint32(shape->lineColor().rgba()));
    // Opaque red, 0xffff0000, goes out as -65536, and full transparency as 0.
    fields.insert(QStringLiteral("brush-color"), qint32(shape->brushColor().rgba()));
    fields.insert(QStringLiteral("line-width"), shape->lineWidth());
    sendObject(ShapeStart, fields);
}

void WhiteboardActionSink::sendShapeUpdate(const QByteArray& id, QuivraTypes::ShapeType type, QPointF position)
{
    sendObject(ShapeUpdate, withPoint(idAndType(id, type), position));
}

void WhiteboardActionSink::sendShapeEnd(const QByteArray& id, QuivraTypes::ShapeType type, QPointF position)
{
    sendObject(ShapeEnd, withPoint(idAndType(id, type), position));
}

void WhiteboardActionSink::sendPositionUpdate(const QByteArray& id, QuivraTypes::ShapeType type, QPointF position)
{
    sendObject(PositionUpdate, withPoint(idAndType(id, type), position));
}

void WhiteboardActionSink::sendGroupPositionUpdate(const QList<QUuid>& ids, QuivraTypes::ShapeType type,
                                                   QPointF position)
{
    sendObject(GroupPositionUpdate, withPoint(groupAndType(ids, type), position));
}

void WhiteboardActionSink::sendPositionEnd(const QByteArray& id, QuivraTypes::ShapeType type, QPointF position)
{
    sendObject(PositionEnd, withPoint(idAndType(id, type), position));
}

// Unlike the end of a single move, this one carries no position, so the last group update holds
// the final place.
void WhiteboardActionSink::sendGroupPositionEnd(const QList<QUuid>& ids, QuivraTypes::ShapeType type)
{
    sendObject(GroupPositionEnd, groupAndType(ids, type));
}

void WhiteboardActionSink::sendSizeUpdate(const QByteArray& id, QuivraTypes::ShapeType type, QSizeF size)
{
    QJsonObject fields = idAndType(id, type);
    fields.insert(QStringLiteral("width"), size.width());
    fields.insert(QStringLiteral("height"), size.height());
    sendObject(SizeUpdate, fields);
}

void WhiteboardActionSink::sendTransformationUpdate(const QByteArray& id, QuivraTypes::ShapeType type, float rotate,
                                                    float scale)
{
    sendObject(TransformationUpdate, withTransform(idAndType(id, type), rotate, scale));
}

void WhiteboardActionSink::sendTransformationEnd(const QByteArray& id, QuivraTypes::ShapeType type, float rotate,
                                                 float scale)
{
    sendObject(TransformationEnd, withTransform(idAndType(id, type), rotate, scale));
}

void WhiteboardActionSink::sendTextUpdate(const QByteArray& id, QuivraTypes::ShapeType type, const QString& text)
{
    QJsonObject fields = idAndType(id, type);
    fields.insert(QStringLiteral("text"), text);
    sendObject(TextUpdate, fields);
}

// Lock, unlock and delete messages carry only ids, without a type.
void WhiteboardActionSink::sendLock(const QByteArray& id) { sendObject(Lock, idOnly(id)); }

void WhiteboardActionSink::sendGroupLock(const QList<QUuid>& ids) { sendObject(GroupLock, groupOnly(ids)); }

void WhiteboardActionSink::sendUnlock(const QByteArray& id) { sendObject(Unlock, idOnly(id)); }

void WhiteboardActionSink::sendGroupUnlock(const QList<QUuid>& ids) { sendObject(GroupUnlock, groupOnly(ids)); }

void WhiteboardActionSink::sendDelete(const QByteArray& id) { sendObject(Delete, idOnly(id)); }

void WhiteboardActionSink::sendShapeReset(const QByteArray& id, QuivraTypes::ShapeType type)
{
    sendObject(ShapeReset, idAndType(id, type));
}
