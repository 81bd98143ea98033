/*
 * Declares the abstract outlet for a canvas's action messages. The canvas and its tools call the
 * typed senders, each of which builds its fields and passes them through sendObject to send, which
 * a subclass implements.
 */
#pragma once

#include "whiteboard/quivratypes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

class IShape;

// Receives the whiteboard action messages of a canvas, one compact JSON text
// per step. Nothing in the program attaches one; `send` decides where the
// text goes.
class WhiteboardActionSink : public QObject
{
    Q_OBJECT
public:
    // These numbers are written into the messages, so changing one changes what a receiver reads.
    // The values are explicit, and 16 to 18 are not assigned here.
    enum Action {
        ShapeStart = 0,
        ShapeUpdate = 1,
        ShapeEnd = 2,
        PositionUpdate = 3,
        GroupPositionUpdate = 4,
        PositionEnd = 5,
        GroupPositionEnd = 6,
        SizeUpdate = 7,
        TransformationUpdate = 8,
        TransformationEnd = 9,
        TextUpdate = 10,
        Lock = 11,
        GroupLock = 12,
        Unlock = 13,
        GroupUnlock = 14,
        Delete = 15,
        ShapeReset = 19
    };

    explicit WhiteboardActionSink(QObject* parent = nullptr) : QObject(parent) {}

    // Called directly by the senders, on their caller's thread, with one complete message at a
    // time.
    virtual void send(const QString& message) = 0;

    // Takes the shape rather than its id, because the start message also describes its colours and
    // line width.
    void sendShapeStart(IShape* shape, QPointF position);
    void sendShapeUpdate(const QByteArray& id, QuivraTypes::ShapeType type, QPointF position);
    void sendShapeEnd(const QByteArray& id, QuivraTypes::ShapeType type, QPointF position);
    void sendPositionUpdate(const QByteArray& id, QuivraTypes::ShapeType type, QPointF position);
    void sendGroupPositionUpdate(const QList<QUuid>& ids, QuivraTypes::ShapeType type, QPointF position);
    void sendPositionEnd(const QByteArray& id, QuivraTypes::ShapeType type, QPointF position);
    void sendGroupPositionEnd(const QList<QUuid>& ids, QuivraTypes::ShapeType type);
    void sendSizeUpdate(const QByteArray& id, QuivraTypes::ShapeType type, QSizeF size);
    void sendTransformationUpdate(const QByteArray& id, QuivraTypes::ShapeType type, float rotate, float scale);
    void sendTransformationEnd(const QByteArray& id, QuivraTypes::ShapeType type, float rotate, float scale);
    void sendTextUpdate(const QByteArray& id, QuivraTypes::ShapeType type, const QString& text);
    void sendLock(const QByteArray& id);
    void sendGroupLock(const QList<QUuid>& ids);
    void sendUnlock(const QByteArray& id);
    void sendGroupUnlock(const QList<QUuid>& ids);
    void sendDelete(const QByteArray& id);
    void sendShapeReset(const QByteArray& id, QuivraTypes::ShapeType type);

private:
    // The common last step of the senders: it adds the action number before the text is made.
    void sendObject(Action action, const QJsonObject& fields);
};
