// The program's QML registrations as QML itself sees them.
#include "analytics/analyticsmanager.h"
#include "app/core/settingslockcontroller.h"
#include "app/core/utils.h"
#include "app/inputmethodeventmanager.h"
#include "app/receiver.h"
#include "app/system/systemmanager.h"
#include "media/media.h"
#include "media/mediamanager.h"
#include "meeting/kinds/receiversession.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/sessionsmodel.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "qmlsetup.h"
#include "signaling/xmppmessenger.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Whether the meta-type names were unknown before the program's registration
// ran, taken once for every suite of this file.
struct StartUp
{
    // Both flags are true when QMetaType did not yet know the name. They are plain copies of the
    // answers, because asking again after the registration would give a different result.
    bool mediaPtrUnknownBefore = false;
    bool xmppErrorCodeUnknownBefore = false;
};

// Every suite that needs the types calls this first. The static local runs its lambda on the first
// call and hands the same result to later ones, so the registration happens once per process and
// does not depend on which suite runs first or is filtered out.
const StartUp& registerOnce()
{
    static const StartUp startUp = [] {
        StartUp s;
        // The two lookups have to stay above registerRealTypes(). QMetaType is process-wide and
        // keeps a name once it is registered, so asked afterwards they would show only the state
        // the registration leaves behind.
        s.mediaPtrUnknownBefore = QMetaType::type("MediaPtr") == QMetaType::UnknownType;
        s.xmppErrorCodeUnknownBefore = QMetaType::type("XMPPErrorCode") == QMetaType::UnknownType;
        qml_test::registerRealTypes();
        // A type whose registration gives no reason, for what QML reports then.
        qmlRegisterUncreatableType<QTimer>("QmlTypesTest", 1, 0, "Unexplained", QString());
        return s;
    }();
    return startUp;
}

// Tests of single types, each written out by hand. Googletest builds a new fixture object for each
// test, so context properties and per-engine singletons set up in one test do not reach the next,
// while the type registration is shared by the process.
class QmlTypes : public ::testing::Test {
protected:
    // Runs before the first test of the suite, so the modules are registered by the time a
    // document imports them.
    static void SetUpTestSuite()
    {
        registerOnce();
    }

    // Builds the root object of a document held in memory. The caller owns the result and gets
    // null when the document does not compile or its root cannot be created. `errors` is assigned,
    // not appended to, so one string can serve several calls in a row. The object outlives its
    // component but must not outlive `engine`.
    static std::unique_ptr<QObject> createIn(QQmlEngine* engine, const QByteArray& qml, QString* errors = nullptr)
    {
        QQmlComponent component(engine);
        component.setData(qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        if (errors)
            *errors = component.errorString();
        return object;
    }

    std::unique_ptr<QObject> create(const QByteArray& qml, QString* errors = nullptr)
    {
        return createIn(&engine, qml, errors);
    }

    // As a member of the fixture it is destroyed after the local variables of the test body, so
    // objects a test holds in its own unique_ptr go before the engine they came from.
    QQmlEngine engine;
};

TEST_F(QmlTypes, SurfaceItemIsCreatable)
{
    auto item = create("import Mediaflux 1.0\nQVQTSurfaceItem { }");
    ASSERT_TRUE(item);
    // The cast checks the C++ class behind the QML name: it yields null if the name were bound to
    // another class.
    EXPECT_TRUE(qobject_cast<mediaflux::QVQTSurfaceItem*>(item.get()));
}

// An uncreatable registration refuses an instance but still exposes the enumerations of the class.
// The second document reads them through the type name alone, with QtObject as the root since no
// player can be made there.
TEST_F(QmlTypes, PlayerIsUncreatableButItsStatesAreVisible)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nQTMediafluxPlayer { }", &errors));
    EXPECT_TRUE(errors.contains("QTMediafluxPlayer is owned by Mediaflux")) << qPrintable(errors);

    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\nQtObject {\n"
                         "  property int paused: QTMediafluxPlayer.PLAYER_PAUSED\n"
                         "  property int playing: QTMediafluxPlayer.PLAYER_PLAYING\n}",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    // The numbers are the enumeration's values as QML gets them. Renumbering the C++ enumeration
    // fails here even if the names stay.
    EXPECT_EQ(object->property("paused").toInt(), 7);
    EXPECT_EQ(object->property("playing").toInt(), 3);
}

// The same document is loaded in two engines. Utils has to differ between them and stay the same
// within one, which tells a singleton per engine from one shared by the application.
TEST_F(QmlTypes, UtilsIsASingletonPerEngineAndTheInputItemIsCreatable)
{
    const QByteArray qml = "import QtQuick 2.15\nimport Screen 1.0\nimport Input 1.0\n"
                           "Item {\n"
                           "  property var utils: Utils\n"
                           "  property bool local: Utils.isLocalFile('file:///tmp/x')\n"
                           "  property real scaled: Utils.scale(10)\n"
                           "  InputMethodEventManager { objectName: 'input' }\n"
                           "}\n";
    // Declared before `b`, so it is destroyed after the object that was created in it.
    QQmlEngine second;
    QString errors;
    auto a = create(qml, &errors);
    ASSERT_TRUE(a) << qPrintable(errors);
    auto b = createIn(&second, qml, &errors);
    ASSERT_TRUE(b) << qPrintable(errors);

    auto* utilsA = qvariant_cast<QObject*>(a->property("utils"));
    auto* utilsB = qvariant_cast<QObject*>(b->property("utils"));
    ASSERT_TRUE(qobject_cast<nuvel::Utils*>(utilsA));
    EXPECT_NE(utilsA, utilsB);
    // A third document, loaded in the first engine, has to see the Utils that `a` saw. The
    // temporary object lives until the end of the statement, long enough to read its property.
    EXPECT_EQ(utilsA, qvariant_cast<QObject*>(create(qml)->property("utils")));
    EXPECT_TRUE(a->property("local").toBool());
    // Compared with the same call made from C++ instead of a fixed number, so the test does not
    // depend on what factor scale() applies.
    EXPECT_EQ(a->property("scaled").toReal(), nuvel::Utils().scale(10));
    // The item is declared inside the Item and so becomes its child, which lets findChild() reach
    // it by class and objectName.
    EXPECT_TRUE(a->findChild<nuvel::InputMethodEventManager*>(QStringLiteral("input")));
}

TEST_F(QmlTypes, SettingsLockIsOwnedAndReadsAsPropertyInBindings)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nSettingsLockController {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("SettingsLockController is owned by Receiver"))) << qPrintable(errors);

    QTemporaryDir dir;
    nuvel::SettingsLockController locker(dir.filePath(QStringLiteral("mp")));
    // The document resolves `locker` through the root context, so the property has to be set
    // before the object is created.
    engine.rootContext()->setContextProperty(QStringLiteral("locker"), &locker);
    auto object = create("import QtQml 2.15\nQtObject { property bool locked: locker.hasLock }\n", &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_FALSE(object->property("locked").toBool());
    ASSERT_TRUE(locker.setPin(QStringLiteral("1357"), QStringLiteral("1357")));
    // Nothing is reloaded between the two reads: the binding gave false, setPin() took the same
    // PIN twice, and the binding now gives true. That needs hasLock to be a property with a change
    // signal, as a binding is not evaluated again without one.
    EXPECT_TRUE(object->property("locked").toBool());
}

TEST_F(QmlTypes, SystemManagerIsOwnedAndItsEnumerationsAreVisible)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nSystemManager {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("SystemManager is owned by Receiver"))) << qPrintable(errors);

    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var values: [SystemManager.Windows, SystemManager.MacOS, "
                         "SystemManager.AccesPoint, SystemManager.RK3399] }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    // The array is compared position by position: Windows is 0, MacOS is 1, and AccesPoint and
    // RK3399 are two names for the same value 2.
    EXPECT_EQ(object->property("values").toList(), (QVariantList{0, 1, 2, 2}));
}

TEST_F(QmlTypes, ProxyUtilsIsUncreatableAndItsTypesAreVisible)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nProxyUtils {}\n", &errors));
    // ProxyUtils is registered without a reason, so only the presence of an error is checked here.
    // HoldsAsRegistered compares its wording with that of another type registered the same way.
    EXPECT_FALSE(errors.isEmpty());

    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var values: [ProxyUtils.NoProxy, ProxyUtils.HttpProxy, "
                         "ProxyUtils.Socks5Proxy, ProxyUtils.ProxyAutoConfiguration, ProxyUtils.SystemProxy, "
                         "ProxyUtils.UnknownProxy] }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_EQ(object->property("values").toList(), (QVariantList{0, 1, 2, 3, 4, 5}));
}

} // namespace

TEST_F(QmlTypes, MeetingAndWhiteBoardManagerAreOwnedAndTheMeetingStatesAreVisible)
{
    QString errors;
    EXPECT_FALSE(create("import Nuvel 1.0\nMeeting {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("Meeting is owned by Receiver"))) << qPrintable(errors);
    EXPECT_FALSE(create("import Nuvel 1.0\nWhiteBoardManager {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("WhiteBoardManager is owned by Meeting"))) << qPrintable(errors);

    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var values: [Meeting.MeetingIdle, Meeting.MeetingFailed, "
                         "Meeting.MeetingVideoPlaying, Meeting.MeetingLobby] }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    // The document lists the states out of numeric order: Idle is 1, Failed 6, VideoPlaying 8 and
    // Lobby 2.
    EXPECT_EQ(object->property("values").toList(), (QVariantList{1, 6, 8, 2}));
}

TEST_F(QmlTypes, TheMediaTypesAreOwnedAndTheirKindsVisible)
{
    const struct
    {
        const char* type;
        const char* reason;
    } owned[] = {{"MediaList", "MediaList is owned by Meeting"},
                 {"MediaListModel", "MediaListModel is owned by MediaList"},
                 {"FilterProxyModel", "FilterProxyModel is owned by MediaList"},
                 {"Media", "Uncreatable Type Media"}};
    for (const auto& o : owned) {
        QString errors;
        EXPECT_FALSE(create(QByteArray("import Nuvel 1.0\n") + o.type + " {}\n", &errors)) << o.type;
        // Searched for inside the text and not compared as a whole, because errorString() puts the
        // location in front of the reason.
        EXPECT_TRUE(errors.contains(QLatin1String(o.reason))) << qPrintable(errors);
    }
    QString errors;
    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var values: [Media.TypeWebVideo, Media.StatusPaused, "
                         "Media.InvalidSize] }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    EXPECT_EQ(object->property("values").toList(), (QVariantList{8, 5, 8}));
    // Looked up by name before qMetaTypeId() is used below, since that call can itself register a
    // type on demand. The next line then checks that the name leads to the id of the C++ type.
    EXPECT_NE(QMetaType::type("MediaPtr"), int(QMetaType::UnknownType));
    EXPECT_EQ(QMetaType::type("MediaPtr"), qMetaTypeId<nuvel::media::MediaPtr>());
}

TEST_F(QmlTypes, ReceiverIsTheRootObjectAndTheVersionIsOwned)
{
    QString errors;
    auto object = create("import QtQml 2.15\nimport Nuvel 1.0\n"
                         "QtObject { property var receiver: Receiver; property var meeting: Receiver.meeting }\n",
                         &errors);
    ASSERT_TRUE(object) << qPrintable(errors);
    // Identity matters here, not just the class: QML has to reach the very objects that C++ gets
    // from instance(), also when it goes through a property of the singleton.
    EXPECT_EQ(qvariant_cast<QObject*>(object->property("receiver")), nuvel::Receiver::instance());
    EXPECT_EQ(qvariant_cast<QObject*>(object->property("meeting")), nuvel::Meeting::instance());

    EXPECT_FALSE(create("import Nuvel 1.0\nVersionManager {}\n", &errors));
    EXPECT_TRUE(errors.contains(QStringLiteral("VersionManager is owned by Receiver"))) << qPrintable(errors);
}

namespace {

// Selects the branch HoldsAsRegistered takes. An application singleton is one object shared by all
// engines, an engine singleton is one object for each engine, an uncreatable type only yields its
// reason, and a creatable one can be the root of a document.
enum class Kind { ApplicationSingleton, EngineSingleton, Uncreatable, Creatable };

// One row of the program's registration table. instance: for an application
// singleton the program's own object, for an uncreatable type a real object
// of its class as the program hands it over.
struct Row
{
    const char* module;
    const char* name;
    Kind kind;
    // Must not be null for an uncreatable row, as the test reads its first character. The other
    // kinds leave it null and it is not read for them.
    const char* reason; // uncreatable only; "" for none
    // The full C++ name with its namespaces, which can differ from the QML name: MediaList stands
    // for nuvel::media::MediaManager.
    const char* className;
    // A function and not a pointer to the object, because kTable is filled during static
    // initialisation, long before the registration and the program's objects. It is called from
    // within the test; engine singletons and creatable types leave it null, as their branches do
    // not call it.
    QObject* (*instance)();
};

// Googletest finds this by argument-dependent lookup when it prints a parameter. Without it a row
// would be shown as the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.module << ' ' << row.name;
}

// The modules searched for stray registrations. A module used in kTable but left out here would
// not be checked for names that belong elsewhere.
const char* const kModules[] = {"Screen", "Nuvel", "Input", "Mediaflux"};

nuvel::Meeting* meeting()
{
    return nuvel::Receiver::instance()->meeting();
}

// Makes the session on first use and finds the same one afterwards, so several rows can ask for it
// in any order. The rows that take the player or the whiteboard manager dereference the result
// directly, so the local session has to be a ReceiverSession.
nuvel::ReceiverSession* localSession()
{
    // The program makes its own session when it opens.
    if (!meeting()->sessions()->localSession())
        meeting()->createLocalSession();
    return qobject_cast<nuvel::ReceiverSession*>(meeting()->sessions()->localSession());
}

// One Media object for the rest of the process, so it outlives the QML property that a test writes
// it into.
QObject* sharedMedia()
{
    static nuvel::media::Media item;
    return &item;
}

// In the order the program registers them.
const Row kTable[] = {
    {"Screen", "Utils", Kind::EngineSingleton, nullptr, "nuvel::Utils", nullptr},
    {"Nuvel", "Receiver", Kind::ApplicationSingleton, nullptr, "nuvel::Receiver",
     [] { return static_cast<QObject*>(nuvel::Receiver::instance()); }},
    {"Nuvel", "TranslatorManager", Kind::EngineSingleton, nullptr, "nuvel::TranslationsManager", nullptr},
    {"Nuvel", "Analytics", Kind::ApplicationSingleton, nullptr, "nuvel::AnalyticsManager",
     [] { return static_cast<QObject*>(nuvel::AnalyticsManager::instance()); }},
    {"Nuvel", "SettingsManager", Kind::Uncreatable, "SettingsManager is owned by Receiver", "nuvel::SettingsManager",
     [] { return static_cast<QObject*>(nuvel::Receiver::instance()->settings()); }},
    {"Nuvel", "SettingsLockController", Kind::Uncreatable, "SettingsLockController is owned by Receiver",
     "nuvel::SettingsLockController",
     [] { return static_cast<QObject*>(nuvel::Receiver::instance()->settingsLocker()); }},
    {"Nuvel", "VersionManager", Kind::Uncreatable, "VersionManager is owned by Receiver", "nuvel::VersionManager",
     [] { return static_cast<QObject*>(nuvel::Receiver::instance()->version()); }},
    {"Nuvel", "SystemManager", Kind::Uncreatable, "SystemManager is owned by Receiver", "nuvel::SystemManager",
     [] { return static_cast<QObject*>(nuvel::Receiver::instance()->system()); }},
    {"Nuvel", "Meeting", Kind::Uncreatable, "Meeting is owned by Receiver", "nuvel::Meeting",
     [] { return static_cast<QObject*>(meeting()); }},
    {"Nuvel", "AppConfigurationManager", Kind::Uncreatable, "AppConfigurationManager is owned by Receiver",
     "nuvel::AppConfigurationManager", [] { return static_cast<QObject*>(nuvel::Receiver::instance()->config()); }},
    {"Nuvel", "Session", Kind::Uncreatable, "Session is owned by Meeting", "nuvel::Session",
     [] { return static_cast<QObject*>(localSession()); }},
    {"Nuvel", "SessionsModel", Kind::Uncreatable, "SessionsModel is owned by Meeting", "nuvel::SessionsModel",
     [] { return static_cast<QObject*>(meeting()->sessions()); }},
    {"Nuvel", "SessionsFilterProxyModel", Kind::Uncreatable, "SessionsFilterProxyModel is owned by Meeting",
     "nuvel::SessionsFilterProxyModel", [] { return static_cast<QObject*>(meeting()->sessionsFiltered()); }},
    {"Nuvel", "WhiteBoardManager", Kind::Uncreatable, "WhiteBoardManager is owned by Meeting",
     "nuvel::WhiteBoardManager", [] { return static_cast<QObject*>(localSession()->whiteBoardManager()); }},
    {"Nuvel", "MediaList", Kind::Uncreatable, "MediaList is owned by Meeting", "nuvel::media::MediaManager",
     [] { return static_cast<QObject*>(meeting()->mediaList()); }},
    {"Nuvel", "MediaListModel", Kind::Uncreatable, "MediaListModel is owned by MediaList",
     "nuvel::media::MediaListModel", [] { return static_cast<QObject*>(meeting()->mediaList()->files()); }},
    {"Nuvel", "FilterProxyModel", Kind::Uncreatable, "FilterProxyModel is owned by MediaList",
     "nuvel::media::FilterProxyModel",
     [] { return static_cast<QObject*>(meeting()->mediaList()->filterProxyModel()); }},
    {"Nuvel", "Media", Kind::Uncreatable, "Uncreatable Type Media", "nuvel::media::Media", sharedMedia},
    {"Nuvel", "QTMediafluxPlayer", Kind::Uncreatable, "QTMediafluxPlayer is owned by Mediaflux",
     "mediaflux::QTMediafluxPlayer", [] { return static_cast<QObject*>(localSession()->player()); }},
    {"Input", "InputMethodEventManager", Kind::Creatable, nullptr, "nuvel::InputMethodEventManager", nullptr},
    {"Nuvel", "QVRegExpValidator", Kind::Creatable, nullptr, "nuvel::QVRegExpValidator", nullptr},
    {"Nuvel", "ProxyUtils", Kind::Uncreatable, "", "nuvel::ProxyUtils",
     [] { return static_cast<QObject*>(nuvel::Receiver::instance()->system()->proxy()); }},
    {"Nuvel", "Whiteboard", Kind::Creatable, nullptr, "WhiteboardCanvas", nullptr},
    {"Mediaflux", "QVQTSurfaceItem", Kind::Creatable, nullptr, "mediaflux::QVQTSurfaceItem", nullptr},
};

// Runs once for each row of kTable, with a new engine each time, so a singleton created for one
// row's engine is not left over for the next.
class QmlTypeRow : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite()
    {
        registerOnce();
    }

    // Adds QtQml for QtObject next to the row's own module. For the Utils row and a body of
    // `QtObject { }` the text is `import QtQml 2.15`, `import Screen 1.0` and the body, each on
    // its own line.
    static QByteArray document(const Row& row, const QByteArray& body)
    {
        return QByteArray("import QtQml 2.15\nimport ") + row.module + " 1.0\n" + body + "\n";
    }

    // Reads the singleton through a property of a small document. The document's object goes into
    // `keep`, which owns it; the returned pointer is not the caller's to delete. A failed load is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value, and
    // gives null.
    static QObject* singletonIn(QQmlEngine* engine, const Row& row, std::vector<std::unique_ptr<QObject>>* keep)
    {
        QQmlComponent component(engine);
        component.setData(document(row, QByteArray("QtObject { property var value: ") + row.name + " }"), QUrl());
        keep->emplace_back(component.create());
        EXPECT_TRUE(keep->back()) << qPrintable(component.errorString());
        return keep->back() ? qvariant_cast<QObject*>(keep->back()->property("value")) : nullptr;
    }

    // What QML says when a document names the type as its root object.
    static QList<QQmlError> creationErrors(QQmlEngine* engine, const QByteArray& module, const QByteArray& name,
                                           std::unique_ptr<QObject>* object = nullptr)
    {
        QQmlComponent component(engine);
        component.setData("import " + module + " 1.0\n" + name + " {}\n", QUrl());
        std::unique_ptr<QObject> made(component.create());
        if (object)
            *object = std::move(made);
        // Returned as a list of QQmlError, so that a caller can compare the bare description
        // without the location. An object that was made but not asked for is destroyed on return.
        return component.errors();
    }

    QQmlEngine engine;
};

// Checks first where the name is registered, then what happens when a document uses it as its
// root, and then what the row's kind promises beyond that.
TEST_P(QmlTypeRow, HoldsAsRegistered)
{
    const Row& row = GetParam();
    // Registered in its module at 1.0, where `import <module> 1.0` finds it,
    // and in no other module of the program.
    ASSERT_GE(qmlTypeId(row.module, 1, 0, row.name), 0);
    // qmlTypeId() gives -1 for a name the module does not have. The module names are compared by
    // content, as equal literals need not share an address.
    for (const char* module : kModules) {
        if (qstrcmp(module, row.module) != 0)
            EXPECT_EQ(qmlTypeId(module, 1, 0, row.name), -1) << module;
    }

    std::unique_ptr<QObject> made;
    const QList<QQmlError> errors = creationErrors(&engine, row.module, row.name, &made);
    switch (row.kind) {
    case Kind::Creatable:
        // value(0) gives an empty error when the list has none, so the message can be built in
        // either case.
        ASSERT_TRUE(made) << qPrintable(errors.value(0).toString());
        EXPECT_STREQ(made->metaObject()->className(), row.className);
        break;
    case Kind::Uncreatable: {
        EXPECT_FALSE(made);
        ASSERT_EQ(errors.size(), 1);
        if (*row.reason) {
            EXPECT_EQ(errors.first().description().toStdString(), row.reason);
        } else {
            // An empty reason: QML says what it says for any type registered without one.
            const QList<QQmlError> unexplained = creationErrors(&engine, "QmlTypesTest", "Unexplained");
            // The comparison type has to fail with a single error too, otherwise first() below
            // could be called on an empty list.
            ASSERT_EQ(unexplained.size(), 1);
            EXPECT_EQ(errors.first().description().toStdString(), unexplained.first().description().toStdString());
        }

        // The class is the one a property of this type holds, and the
        // program's object of it fits there; another object does not.
        QQmlComponent component(&engine);
        component.setData(document(row, QByteArray("QtObject { property ") + row.name + " value }"), QUrl());
        std::unique_ptr<QObject> holder(component.create());
        ASSERT_TRUE(holder) << qPrintable(component.errorString());
        QQmlProperty value(holder.get(), QStringLiteral("value"));
        // QML names the property's type as a pointer to the class, so the MediaList row expects
        // `nuvel::media::MediaManager*`.
        EXPECT_EQ(std::string(value.propertyTypeName()), std::string(row.className) + '*');
        QObject* instance = row.instance();
        ASSERT_TRUE(instance);
        // The variant holds a plain QObject pointer, so the write succeeds only if QML finds the
        // object's real class fitting. A derived class fits as well: the Session row hands over a
        // ReceiverSession.
        EXPECT_TRUE(value.write(QVariant::fromValue(instance)));
        EXPECT_EQ(qvariant_cast<QObject*>(value.read()), instance);
        QObject other;
        EXPECT_FALSE(value.write(QVariant::fromValue(&other)));
        // The refused write must also leave the earlier object in place instead of clearing the
        // property.
        EXPECT_EQ(qvariant_cast<QObject*>(value.read()), instance);
        break;
    }
    case Kind::ApplicationSingleton:
    case Kind::EngineSingleton: {
        EXPECT_FALSE(made);
        // A singleton cannot be the root of a document. The wording comes from Qt and not from the
        // registration, so it is not compared.
        EXPECT_FALSE(errors.isEmpty());
        std::vector<std::unique_ptr<QObject>> keep;
        QQmlEngine second;
        QObject* first = singletonIn(&engine, row, &keep);
        ASSERT_TRUE(first);
        EXPECT_STREQ(first->metaObject()->className(), row.className);
        // One object per engine, whichever document asks.
        EXPECT_EQ(singletonIn(&engine, row, &keep), first);
        QObject* other = singletonIn(&second, row, &keep);
        ASSERT_TRUE(other);
        if (row.kind == Kind::ApplicationSingleton) {
            EXPECT_EQ(first, row.instance());
            // The second engine has to be given the same object as the first, and both must be the
            // one C++ uses.
            EXPECT_EQ(other, first);
        } else {
            EXPECT_NE(other, first);
            EXPECT_STREQ(other->metaObject()->className(), row.className);
            // Each engine's own, not a child of it or of anything.
            EXPECT_EQ(first->parent(), nullptr);
        }
        // `second` is declared after `keep` and would be destroyed before it. Clearing here
        // removes the objects made in both engines while those engines still exist.
        keep.clear();
        break;
    }
    }
}

// The generated names end in the QML name, as in Program/QmlTypeRow.HoldsAsRegistered/Utils.
// Googletest wants them unique and made of letters, digits or underscores, so two rows may not
// share a name even if their modules differ.
INSTANTIATE_TEST_SUITE_P(Program, QmlTypeRow, ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(QmlTypeOrder, TheProgramRegistersTheTableInOrder)
{
    registerOnce();
    // One below the lowest valid id and equal to the answer for an unknown name, so a missing
    // first row fails as well.
    int previous = -1;
    for (const Row& row : kTable) {
        const int id = qmlTypeId(row.module, 1, 0, row.name);
        // Ids only have to rise, gaps are allowed for types registered in between. With ids 5, 7,
        // 6 the third row fails, and the next one is then compared with 6.
        EXPECT_GT(id, previous) << row.name;
        previous = id;
    }
}

TEST(QmlMetaTypes, MediaPtrAndXmppErrorCodeAreKnownByNameOnceTheTypesAreRegistered)
{
    // Nothing before the registration names them; the main file loads after it.
    const StartUp& startUp = registerOnce();
    // Uses the answers saved by registerOnce(), which hold no matter how many suites ran before
    // this test.
    EXPECT_TRUE(startUp.mediaPtrUnknownBefore);
    EXPECT_TRUE(startUp.xmppErrorCodeUnknownBefore);
    EXPECT_EQ(QMetaType::type("MediaPtr"), qMetaTypeId<nuvel::media::MediaPtr>());
    EXPECT_EQ(QMetaType::type("XMPPErrorCode"), qMetaTypeId<XMPPMessenger::XMPPErrorCode>());
}

} // namespace
