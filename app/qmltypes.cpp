/*
 * Makes C++ types known to QML and to queued signals in one pass. Singletons are registered with a
 * callback that the engine runs on first use, so registering builds none of them. Types whose
 * objects are made in C++ are registered as uncreatable: QML can name them and read their enums,
 * but gets instances only from other objects. A few types can be created in markup. The media
 * library is started in between, so the sequence is more than a list.
 */
#include "qmltypes.h"

#include "analytics/analyticsmanager.h"
#include "app/core/appconfigurationmanager.h"
#include "app/core/qvregexpvalidator.h"
#include "app/core/settingslockcontroller.h"
#include "app/core/settingsmanager.h"
#include "app/core/translationsmanager.h"
#include "app/core/utils.h"
#include "app/inputmethodeventmanager.h"
#include "app/receiver.h"
#include "app/system/systemmanager.h"
#include "media/filterproxymodel.h"
#include "media/media.h"
#include "media/medialistmodel.h"
#include "media/mediamanager.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/session.h"
#include "meeting/sessionsfilterproxymodel.h"
#include "meeting/sessionsmodel.h"
#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxplayer.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "services/proxyutils.h"
#include "services/versionmanager.h"
#include "signaling/xmppmessenger.h"
#include "whiteboard/whiteboardcanvas.h"
#include "whiteboard/whiteboardmanager.h"

#include <QtQml>

namespace nuvel {

// Type names are resolved while a QML document loads, so a document that uses a type registered
// too late fails to load.
void registerQmlTypes()
{
    // Always in this order, before any QML runs.
    qmlRegisterSingletonType<Utils>("Screen", 1, 0, "Utils",
                                    [](QQmlEngine* engine, QJSEngine*) -> QObject* { return new Utils(engine); });
    // Hands out the shared object instead of a new one. Receiver::instance() marks it as owned by
    // C++, so this callback needs no ownership call of its own.
    qmlRegisterSingletonType<Receiver>("Nuvel", 1, 0, "Receiver",
                                       [](QQmlEngine*, QJSEngine*) -> QObject* { return Receiver::instance(); });
    // Each engine gets its own translator, with the engine as parent, so it is deleted along with
    // that engine. QML must use the registered name, which differs from the class name.
    qmlRegisterSingletonType<TranslationsManager>(
        "Nuvel", 1, 0, "TranslatorManager",
        [](QQmlEngine* engine, QJSEngine*) -> QObject* { return new TranslationsManager(engine); });
    qmlRegisterSingletonType<AnalyticsManager>("Nuvel", 1, 0, "Analytics", [](QQmlEngine*, QJSEngine*) -> QObject* {
        AnalyticsManager* manager = AnalyticsManager::instance();
        // The program's one manager outlives every engine.
        QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
        // Without the mark above the engine would own the returned object and delete it with
        // itself, while C++ code still reaches it through instance().
        return manager;
    });
    // For the uncreatable types the last argument is the error text the engine reports when markup
    // tries to create one.
    qmlRegisterUncreatableType<SettingsManager>("Nuvel", 1, 0, "SettingsManager",
                                                QStringLiteral("SettingsManager is owned by Receiver"));
    qmlRegisterUncreatableType<SettingsLockController>("Nuvel", 1, 0, "SettingsLockController",
                                                       QStringLiteral("SettingsLockController is owned by Receiver"));
    qmlRegisterUncreatableType<VersionManager>("Nuvel", 1, 0, "VersionManager",
                                               QStringLiteral("VersionManager is owned by Receiver"));
    qmlRegisterUncreatableType<SystemManager>("Nuvel", 1, 0, "SystemManager",
                                              QStringLiteral("SystemManager is owned by Receiver"));
    // Registration also opens the enum to QML, where a status is written as Meeting.MeetingFailed.
    qmlRegisterUncreatableType<Meeting>("Nuvel", 1, 0, "Meeting", QStringLiteral("Meeting is owned by Receiver"));
    qmlRegisterUncreatableType<AppConfigurationManager>("Nuvel", 1, 0, "AppConfigurationManager",
                                                        QStringLiteral("AppConfigurationManager is owned by Receiver"));
    qmlRegisterUncreatableType<Session>("Nuvel", 1, 0, "Session", QStringLiteral("Session is owned by Meeting"));
    qmlRegisterUncreatableType<SessionsModel>("Nuvel", 1, 0, "SessionsModel",
                                              QStringLiteral("SessionsModel is owned by Meeting"));
    qmlRegisterUncreatableType<SessionsFilterProxyModel>("Nuvel", 1, 0, "SessionsFilterProxyModel",
                                                         QStringLiteral("SessionsFilterProxyModel is owned by Meeting"));
    qmlRegisterUncreatableType<WhiteBoardManager>("Nuvel", 1, 0, "WhiteBoardManager",
                                                  QStringLiteral("WhiteBoardManager is owned by Meeting"));
    // QML sees MediaManager under the name MediaList, which is also the name used in the messages
    // below.
    qmlRegisterUncreatableType<media::MediaManager>("Nuvel", 1, 0, "MediaList",
                                                    QStringLiteral("MediaList is owned by Meeting"));
    qmlRegisterUncreatableType<media::MediaListModel>("Nuvel", 1, 0, "MediaListModel",
                                                      QStringLiteral("MediaListModel is owned by MediaList"));
    qmlRegisterUncreatableType<media::FilterProxyModel>("Nuvel", 1, 0, "FilterProxyModel",
                                                        QStringLiteral("FilterProxyModel is owned by MediaList"));
    qmlRegisterUncreatableType<media::Media>("Nuvel", 1, 0, "Media", QStringLiteral("Uncreatable Type Media"));
    qmlRegisterUncreatableType<mediaflux::QTMediafluxPlayer>("Nuvel", 1, 0, "QTMediafluxPlayer",
                                                             QStringLiteral("QTMediafluxPlayer is owned by Mediaflux"));
    // Items travel through queued signals, one by one and in lists.
    qRegisterMetaType<media::MediaPtr>("MediaPtr");
    // The list needs its own entry, as registering the element does not cover it. The names leave
    // out the namespace because lookup by name goes by the exact spelling.
    qRegisterMetaType<QList<media::MediaPtr>>("QList<MediaPtr>");
    // Carried by the messengers' error signal across the signalling and GUI threads.
    qRegisterMetaType<XMPPMessenger::XMPPErrorCode>("XMPPErrorCode");
    // A type created from markup is built without arguments, so the constructor's parent parameter
    // has to keep its default.
    qmlRegisterType<InputMethodEventManager>("Input", 1, 0, "InputMethodEventManager");
    qmlRegisterType<QVRegExpValidator>("Nuvel", 1, 0, "QVRegExpValidator");
    qmlRegisterUncreatableType<ProxyUtils>("Nuvel", 1, 0, "ProxyUtils", QString());
    qmlRegisterType<WhiteboardCanvas>("Nuvel", 1, 0, "Whiteboard");
    // The media library starts before its surface item type exists; later calls do nothing.
    mediaflux::initialize();
    // This type sits in a module of its own, so a document has to import Mediaflux as well as
    // Nuvel to use it.
    qmlRegisterType<mediaflux::QVQTSurfaceItem>("Mediaflux", 1, 0, "QVQTSurfaceItem");
}

} // namespace nuvel
