#pragma once
// Sessions for the grid views on the real meeting: added to its sessions
// model as the session core's tests add them, connected, and announced as the
// meeting announces a joined client, so the home panel makes their outputs.
// Their "screen" is a real video source that the test fills with one colour.

#include "meeting/session.h"

#include <QColor>
#include <QObject>

namespace mediaflux {
class QTVideoSource;
}

class GridSession : public nuvel::Session {
    Q_OBJECT

public:
    GridSession(const QString& uid, const QString& name);

    // One solid picture of that colour and size.
    Q_INVOKABLE void fill(const QColor& colour, int width = 320, int height = 180);

private:
    mediaflux::QTVideoSource* screen;
};

class GridFixture : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A connected session in the real meeting, its output made by the home panel.
    Q_INVOKABLE QObject* join(const QString& uid, const QString& name);
};
