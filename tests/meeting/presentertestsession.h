#pragma once
// A client's session that presents through the real-time facade under a call
// id of its own, as a WebRTC session does, and records what the meeting asks
// of it.

#include "meeting/session.h"
#include "rtc/qvrtc.h"

#include <QJsonObject>
#include <QList>
#include <QUuid>

class PresenterTestSession : public nuvel::Session
{
    Q_OBJECT
public:
    explicit PresenterTestSession(const QString& uid)
        : nuvel::Session(QJsonObject {{"uid", uid}, {"name", uid + QStringLiteral(" laptop")}, {"deviceType", "webapp"}})
    {
    }

    void makingPresenter() override
    {
        nuvel::Session::makingPresenter();
        ++makingPresenterCalls;
        qvrtc::QVRtc::instance()->setPresenter(callId, nullptr);
    }
    void stopPresenter() override
    {
        nuvel::Session::stopPresenter();
        ++stopPresenterCalls;
    }
    void notifyShapeAdded(const ShapeModel* shape, double scaleX, double scaleY) override
    {
        QJsonObject json;
        shape->toJson(json);
        notifiedShapes.append(json);
        notifiedScales.append(scaleX * scaleY);
    }

    const QUuid callId = QUuid::createUuid();
    int makingPresenterCalls = 0;
    int stopPresenterCalls = 0;
    QList<QJsonObject> notifiedShapes;
    QList<double> notifiedScales;
};
