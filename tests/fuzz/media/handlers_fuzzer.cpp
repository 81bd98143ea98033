// The media messages of clients, as JSON, through the media signalling's
// handlers into the media manager: an array of messages per input, each
// dispatched on its "subject"; three extra subjects play the data channel's
// reports of an upload ("progress", "completed", "canceled" with "mediaId",
// "sent" and "file"). Files live in a private media folder.
#include "media/medialistsignaling.h"
#include "media/mediamanager.h"
#include "app/core/settingsmanager.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"

#include "../fuzzjson.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

using namespace nuvel::media;

namespace {

// The handlers are protected: the dispatch of the signalling base, in short.
class Handlers : public MediaListSignaling
{
public:
    // Looks up the handler by the message's subject and calls it on this object. A missing,
    // non-string or unknown subject calls nothing, which is also how the transfer subjects pass
    // through here.
    void dispatch(const QJsonObject& message)
    {
        using H = void (Handlers::*)(const QJsonObject&);
        // Built once on first use. The members are named through Handlers because C++ lets a
        // derived class take the address of a protected base member only through its own type.
        static const QHash<QString, H> table {
            {"mediaList", &Handlers::mediaListReceived},
            {"addMedia", &Handlers::addMediaReceived},
            {"stepBackMedia", &Handlers::backMediaReceived},
            {"cancelDownload", &Handlers::cancelDownloadReceived},
            {"cancelMedia", &Handlers::cancelMediaReceived},
            {"downloadMedia", &Handlers::downloadMediaReceived},
            {"stepForwardMedia", &Handlers::forwardMediaReceived},
            {"mediaAdded", &Handlers::mediaAddedReceived},
            {"mediaError", &Handlers::mediaErrorReceived},
            {"muteMedia", &Handlers::muteMediaReceived},
            {"pauseMedia", &Handlers::pauseMediaReceived},
            {"playMedia", &Handlers::playMediaReceived},
            {"removeMedia", &Handlers::removeMediaReceived},
            {"stopMedia", &Handlers::stopMediaReceived},
        };
        // QHash returns a default value for an absent key, here a null member pointer, hence the
        // test before the call.
        const H handler = table.value(message.value("subject").toString());
        if (handler)
            (this->*handler)(message);
    }
};

// Everything the inputs act on, wired together once. Messages reach the manager by two routes:
// dispatch runs a handler whose signal is connected to a manager slot, while transfer emits the
// signals of the sessions model that the manager was given.
struct World
{
    World()
    {
        // QCoreApplication keeps referring to argc and argv after its constructor returns, so
        // these are static and not locals.
        static int argc = 1;
        static char name[] = "media_handlers_fuzzer";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        qputenv("LUMARO_SETTINGS_DIR", QFile::encodeName(settings.path()));
        nuvel::SettingsManager::instance()->setFileSharing(true);
        manager.setPath(folder.path());
        manager.setSource("admin-receiver");
        Handlers* h = &handlers;
        MediaManager* m = &manager;
        // Sender and receiver live in the same thread, so these default connections call the slot
        // directly. A message's slots have therefore run before the emitting handler goes on, and
        // the messages of an array take effect in order.
        QObject::connect(h, &MediaListSignaling::mediaListReceivedSignal, m, &MediaManager::onMediaListReceived);
        QObject::connect(h, &MediaListSignaling::addMediaReceivedSignal, m, &MediaManager::onAddMediaReceived);
        QObject::connect(h, &MediaListSignaling::cancelMediaReceivedSignal, m, &MediaManager::onCancelMediaReceived);
        QObject::connect(h, &MediaListSignaling::mediaAddedReceivedSignal, m, &MediaManager::onMediaAddedReceived);
        QObject::connect(h, &MediaListSignaling::mediaErrorReceivedSignal, m, &MediaManager::onMediaErrorReceived);
        QObject::connect(h, &MediaListSignaling::muteMediaReceivedSignal, m, &MediaManager::onMuteMediaReceived);
        QObject::connect(h, &MediaListSignaling::removeMediaReceivedSignal, m, &MediaManager::onRemoveMediaReceived);
        QObject::connect(h, &MediaListSignaling::playMediaReceivedSignal, m, &MediaManager::onPlayMediaReceived);
        QObject::connect(h, &MediaListSignaling::pauseMediaReceivedSignal, m, &MediaManager::onPauseMediaReceived);
        QObject::connect(h, &MediaListSignaling::stopMediaReceivedSignal, m, &MediaManager::onStopMediaReceived);
        QObject::connect(h, &MediaListSignaling::forwardMediaReceivedSignal, m, &MediaManager::onForwardMediaReceived);
        QObject::connect(h, &MediaListSignaling::backMediaReceivedSignal, m, &MediaManager::onBackMediaReceived);
        QObject::connect(h, &MediaListSignaling::downloadMediaReceivedSignal, m, &MediaManager::onDownloadMediaReceived);
        QObject::connect(h, &MediaListSignaling::cancelDownloadReceivedSignal, m,
                         &MediaManager::onCancelDownloadReceived);
    }

    // Stands in for the data channel by emitting its reports directly; no file is sent. Other
    // subjects are ignored.
    void transfer(const QJsonObject& message)
    {
        const QString subject = message.value("subject").toString();
        // Text that isn't a UUID gives a null id, and the signal is still emitted with it.
        const QUuid id(message.value("mediaId").toString());
        if (subject == QLatin1String("progress")) {
            // The data channel counts the bytes itself: any input maps to a count it could report.
            const double sent = message.value("sent").toDouble();
            // Converting a double outside the range of uint is undefined in C++, so the value is
            // clamped first: -5 becomes 0, and 1e12 becomes 4294967295. NaN would pass through
            // clamp unchanged, so non-finite values are turned into 0 beforehand.
            const uint bytes = std::isfinite(sent) ? uint(std::clamp(sent, 0.0, double(UINT_MAX))) : 0;
            Q_EMIT sessions.receiveFileProgress(id, bytes, 0, message.value("file").toString());
        }
        else if (subject == QLatin1String("completed"))
            Q_EMIT sessions.receiveFileCompleted(id);
        else if (subject == QLatin1String("canceled"))
            Q_EMIT sessions.receiveFileCanceled(id);
    }

    QTemporaryDir settings;
    QTemporaryDir folder;
    nuvel::SessionsModel sessions;
    // Must stay declared after sessions: members are constructed in declaration order, and the
    // manager receives the model's address.
    MediaManager manager {&sessions};
    Handlers handlers;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Created on the first input and never deleted, so no destructor of it runs at exit.
    static World* world = new World;
    const QJsonDocument document = fuzzJson(data, size);
    // A document that isn't an array counts as a single message. Unparsable bytes give an empty
    // object, which has no subject and so triggers nothing.
    const QJsonArray messages = document.isArray() ? document.array() : QJsonArray {document.object()};
    for (const QJsonValue& value : messages) {
        // An array element that isn't an object becomes an empty one and is ignored in the same
        // way.
        const QJsonObject message = value.toObject();
        // Each message is offered to both routes; their subjects don't overlap, so at most one of
        // them acts.
        world->handlers.dispatch(message);
        world->transfer(message);
    }
    // Each input starts from an empty list.
    world->manager.clean();
    // No event loop runs here, so objects passed to deleteLater would pile up from input to input.
    // This deletes them at once, and it comes after clean so that deletions requested there are
    // included.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
