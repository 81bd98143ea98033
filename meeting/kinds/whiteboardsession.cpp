/*
 * Supplies the identity and the signaling description of a session with no client behind it. A
 * node made up on the spot, with a fresh uid and the primary screen's size, feeds the base class
 * constructor, and the status is set to connected at once because no handshake follows. After that
 * the session only hands itself to the RTC layer as presenter and describes its current state as
 * JSON.
 */
#include "meeting/kinds/whiteboardsession.h"

#include "rtc/qvrtc.h"
#include "signaling/signalingvocabulary.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

namespace nuvel {

namespace Key = signaling::Key;

namespace {

const char kDeviceType[] = "whiteboard";
const char kDeviceOs[] = "windows";
const char kName[] = "Whiteboard";

QJsonObject constructionNode()
{
    QJsonObject node {{QLatin1String(Key::Uid), QUuid::createUuid().toString(QUuid::WithBraces)},
                      {QLatin1String(Key::Name), QLatin1String(kName)},
                      {QLatin1String(Key::DeviceType), QLatin1String(kDeviceType)},
                      {QLatin1String(Key::DeviceOs), QLatin1String(kDeviceOs)},
                      {QLatin1String(Key::MutedScreen), false}};
    // Qt returns null when no screen is attached; both size keys then stay out of the node.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        node.insert(QLatin1String(Key::Width), screen->geometry().width());
        node.insert(QLatin1String(Key::Height), screen->geometry().height());
    }
    return node;
}

} // namespace

WhiteboardSession::WhiteboardSession(QObject* parent)
    : Session(constructionNode(), parent)
{
    // Without a screen the size stays unset.
    if (!QGuiApplication::primaryScreen())
        setSize(QSize());
    setStatus(SessionConnected);
}

void WhiteboardSession::makingPresenter()
{
    Session::makingPresenter();
    // The uid was written with braces, a form QUuid parses back to the same id.
    qvrtc::QVRtc::instance()->setPresenter(QUuid(uid()), nullptr);
}

QJsonObject WhiteboardSession::jsonNode() const
{
    // Stands in for the version and track labels, since there is no client application and no
    // track to name.
    const QString none;
    return {{QLatin1String(Key::Uid), uid()},
            {QLatin1String(Key::Name), name()},
            {QLatin1String(Key::Width), size().width()},
            {QLatin1String(Key::Height), size().height()},
            {QLatin1String(Key::DeviceType), QLatin1String(kDeviceType)},
            {QLatin1String(Key::DeviceOs), QLatin1String(kDeviceOs)},
            {QLatin1String(Key::Receiver), false},
            {QLatin1String(Key::ActiveDisplay), activeDisplay()},
            {QLatin1String(Key::MarquelVersion), none},
            {QLatin1String(Key::ScreenLabel), none},
            {QLatin1String(Key::CameraLabel), none},
            {QLatin1String(Key::AudioLabel), none},
            {QLatin1String(Key::MutedScreen), !Session::screenEnabled()},
            {QLatin1String(Key::MutedMic), !Session::inputEnabled()},
            {QLatin1String(Key::TouchbackControl), touchbackControl()},
            {QLatin1String(Key::ViewingActiveDisplay), viewingActiveDisplay()},
            {QLatin1String(Key::Presentation), splitView()},
            {QLatin1String(Key::ConnectionStatus), int(status())}};
}

} // namespace nuvel
