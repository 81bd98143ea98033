/*
 * Presents the receiver's own camera, speakers and media player as a session of the meeting. Sound
 * changes go to three places in turn: the local audio device, the player and the base class's
 * state. Camera changes go to the camera and the base class. Signals from the camera and player
 * are passed on as the session's own, and jsonNode() describes the receiver to clients in the same
 * vocabulary as the other participants.
 */
#include "meeting/kinds/receiversession.h"

#include "app/system/localaudio.h"
#include "app/system/localcamera.h"
#include "rtc/videosource.h"
#include "signaling/signalingvocabulary.h"

#include <QGuiApplication>
#include <QScreen>

namespace nuvel {

namespace {

namespace Key = signaling::Key;

constexpr char kReceiverName[] = "Receiver";
constexpr char kScreenLabel[] = "screenAD";
// What clients are told of the receiver's own device, whatever it runs on.
constexpr char kDeviceType[] = "desktop";
constexpr char kDeviceOs[] = "windows";

} // namespace

ReceiverSession::ReceiverSession(QObject* parent)
    : Session(parent)
    , m_camera(LocalCamera::instance())
    , m_audio(LocalAudio::instance())
{
    // The fixed uid is what marks this session as the receiver.
    setUid(QLatin1String(signaling::Value::AdminReceiver));
    setName(QLatin1String(kReceiverName));
    setScreenLabel(QLatin1String(kScreenLabel));
    setScreenEnabled(true);
    // There may be no screen, in which case the size stays as the base class set it. The geometry
    // is in Qt's device-independent pixels.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setSize(screen->geometry().size());
    connect(m_camera, &LocalCamera::cameraDeviceChanged, this, &ReceiverSession::cameraDeviceChanged);
    connect(&m_player, &mediaflux::QTMediafluxPlayer::stateChanged, this, &ReceiverSession::playerStateChanged);
    // The status is set last, when identity, size and connections are in place.
    setStatus(SessionConnected);
}

ReceiverSession::~ReceiverSession()
{
    // Only this session's own connections: the system manager keeps relaying the camera.
    QObject::disconnect(m_camera, nullptr, this, nullptr);
    m_camera = nullptr;
    m_audio = nullptr;
}

bool ReceiverSession::outputEnabled() const
{
    // The answer comes from the audio device itself, so a change made elsewhere in the application
    // shows here too.
    return m_audio->outputEnabled();
}

void ReceiverSession::setOutputEnabled(const bool& enabled)
{
    m_audio->setOutputEnabled(enabled);
    // The player has a mute flag where the session has an enabled flag, so the value is inverted:
    // enabled true gives muted false.
    m_player.setMuted(!enabled);
    Session::setOutputEnabled(enabled);
}

float ReceiverSession::outputVolume() const
{
    return m_audio->outputVolume();
}

void ReceiverSession::setOutputVolume(const float& volume)
{
    // The player gets the same number as the audio device, without any scaling.
    m_audio->setOutputVolume(volume);
    m_player.setVolume(double(volume));
    Session::setOutputVolume(volume);
}

void ReceiverSession::setCamEnabled(const bool& enabled)
{
    m_camera->setCameraEnabled(enabled);
    Session::setCamEnabled(enabled);
}

QObject* ReceiverSession::getSource(const QString& label)
{
    Q_UNUSED(label)
    return m_camera->videoSource();
}

void ReceiverSession::removeRenderItems()
{
    // The sink is detached from the camera first; then the render item is taken from the video
    // source, if the camera has one.
    m_camera->removeSink();
    if (qvrtc::VideoSource* source = m_camera->videoSource())
        source->removeRenderItem();
}

QJsonObject ReceiverSession::jsonNode() const
{
    QJsonObject node;
    node.insert(QLatin1String(Key::Uid), uid());
    node.insert(QLatin1String(Key::Name), name());
    node.insert(QLatin1String(Key::Width), size().width());
    node.insert(QLatin1String(Key::Height), size().height());
    node.insert(QLatin1String(Key::DeviceType), QLatin1String(kDeviceType));
    node.insert(QLatin1String(Key::DeviceOs), QLatin1String(kDeviceOs));
    node.insert(QLatin1String(Key::Receiver), true);
    node.insert(QLatin1String(Key::ActiveDisplay), activeDisplay());
    node.insert(QLatin1String(Key::MarquelVersion), QString());
    node.insert(QLatin1String(Key::ScreenLabel), screenLabel());
    node.insert(QLatin1String(Key::CameraLabel), cameraLabel());
    node.insert(QLatin1String(Key::AudioLabel), audioLabel());
    // The muted fields are the inverse of the session's enabled flags: an enabled screen is sent
    // as false.
    node.insert(QLatin1String(Key::MutedScreen), !screenEnabled());
    node.insert(QLatin1String(Key::MutedMic), !inputEnabled());
    node.insert(QLatin1String(Key::TouchbackControl), touchbackControl());
    node.insert(QLatin1String(Key::ViewingActiveDisplay), viewingActiveDisplay());
    node.insert(QLatin1String(Key::Presentation), splitView());
    // The role and connection status travel as the numbers of their enums, so renumbering those
    // enums changes what clients read.
    node.insert(QLatin1String(Key::Teacher), int(teacherStatus()));
    node.insert(QLatin1String(Key::ConnectionStatus), int(status()));
    return node;
}

} // namespace nuvel
