// What the interface names on the program's objects exists there, with the
// type it is used as: the chains the QML files use, the members listed in
// contract.txt, and every member a mock of the "Nuvel" module declares.
// Each broken promise is reported as "contract broken: ..." (the tests with
// the broken fixtures look for that text).
#include "analytics/analyticsmanager.h"
#include "app/core/appconfigurationmanager.h"
#include "app/core/argumentmanager.h"
#include "app/core/qvregexpvalidator.h"
#include "app/core/settingslockcontroller.h"
#include "app/core/settingsmanager.h"
#include "app/core/translationsmanager.h"
#include "app/core/utils.h"
#include "app/inputmethodeventmanager.h"
#include "app/floatingwindowmanager.h"
#include "app/receiver.h"
#include "app/system/systemmanager.h"
#include "media/filterproxymodel.h"
#include "media/media.h"
#include "media/medialistmodel.h"
#include "media/mediamanager.h"
#include "meeting/kinds/receiversession.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/lifecycle/teachermanager.h"
#include "meeting/session.h"
#include "meeting/sessionsfilterproxymodel.h"
#include "meeting/sessionsmodel.h"
#include "meeting/splitviewmanager.h"
#include "platform/mediaflux/qtmediafluxplayer.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "qmlsetup.h"
#include "services/proxyutils.h"
#include "services/versionmanager.h"
#include "whiteboard/whiteboardcanvas.h"
#include "whiteboard/whiteboardmanager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>

#include <memory>
#include <optional>

namespace {

QString setting(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

const QString kSource = QStringLiteral(LUMARO_SOURCE_DIR);

// The program's QML names with their classes (the registration table).
const QList<QPair<QString, const QMetaObject*>>& qmlNames()
{
    static const QList<QPair<QString, const QMetaObject*>> names = {
        {"Utils", &nuvel::Utils::staticMetaObject},
        {"Receiver", &nuvel::Receiver::staticMetaObject},
        {"TranslatorManager", &nuvel::TranslationsManager::staticMetaObject},
        {"Analytics", &nuvel::AnalyticsManager::staticMetaObject},
        {"SettingsManager", &nuvel::SettingsManager::staticMetaObject},
        {"SettingsLockController", &nuvel::SettingsLockController::staticMetaObject},
        {"VersionManager", &nuvel::VersionManager::staticMetaObject},
        {"SystemManager", &nuvel::SystemManager::staticMetaObject},
        {"Meeting", &nuvel::Meeting::staticMetaObject},
        {"AppConfigurationManager", &nuvel::AppConfigurationManager::staticMetaObject},
        {"Session", &nuvel::Session::staticMetaObject},
        {"SessionsModel", &nuvel::SessionsModel::staticMetaObject},
        {"SessionsFilterProxyModel", &nuvel::SessionsFilterProxyModel::staticMetaObject},
        {"WhiteBoardManager", &nuvel::WhiteBoardManager::staticMetaObject},
        {"MediaList", &nuvel::media::MediaManager::staticMetaObject},
        {"MediaListModel", &nuvel::media::MediaListModel::staticMetaObject},
        {"FilterProxyModel", &nuvel::media::FilterProxyModel::staticMetaObject},
        {"Media", &nuvel::media::Media::staticMetaObject},
        {"QTMediafluxPlayer", &mediaflux::QTMediafluxPlayer::staticMetaObject},
        {"InputMethodEventManager", &nuvel::InputMethodEventManager::staticMetaObject},
        {"QVRegExpValidator", &nuvel::QVRegExpValidator::staticMetaObject},
        {"ProxyUtils", &nuvel::ProxyUtils::staticMetaObject},
        {"Whiteboard", &WhiteboardCanvas::staticMetaObject},
        {"QVQTSurfaceItem", &mediaflux::QVQTSurfaceItem::staticMetaObject},
        // Not registered: reached only through the root object's and the meeting's properties.
        {"ArgumentManager", &nuvel::ArgumentManager::staticMetaObject},
        {"FloatingWindowManager", &nuvel::FloatingWindowManager::staticMetaObject},
        {"SplitViewManager", &nuvel::splitview::SplitViewManager::staticMetaObject},
        {"TeacherManager", &nuvel::teacher::TeacherManager::staticMetaObject},
    };
    return names;
}

// A class by its QML name.
const QMetaObject* realType(const QString& name)
{
    for (const auto& entry : qmlNames()) {
        if (entry.first == name)
            return entry.second;
    }
    return nullptr;
}

QString shortName(QString type)
{
    type.remove(QLatin1Char('*'));
    type = type.trimmed();
    type = type.mid(type.lastIndexOf(QLatin1String("::")) + (type.contains(QLatin1String("::")) ? 2 : 0));
    // QML-declared types read "Meeting_QMLTYPE_3".
    type.remove(QRegularExpression(QStringLiteral("_QML(TYPE)?_\\d+$")));
    return type;
}

// The name the interface knows a C++ object type by.
QString qmlNameOf(const QMetaObject* meta)
{
    for (const auto& entry : qmlNames()) {
        if (entry.second == meta)
            return entry.first;
    }
    return shortName(QString::fromLatin1(meta->className()));
}

const QMetaObject* objectType(int userType)
{
    return QMetaType::metaObjectForType(userType);
}

// The type of a real property as a QML declaration would spell it.
QString realPropertyType(const QMetaProperty& property)
{
    if (property.isEnumType())
        return QStringLiteral("int");
    if (const QMetaObject* meta = objectType(property.userType()))
        return qmlNameOf(meta);
    const QString name = QString::fromLatin1(property.typeName());
    if (name == QLatin1String("float") || name == QLatin1String("qreal"))
        return QStringLiteral("double");
    return name;
}

// Whether a type the mock or the list declares fits the real one. A mock's
// `var` stands only for values QML has no other type for.
bool typeFits(const QString& declared, const QString& real)
{
    if (declared == real)
        return true;
    static const QStringList varOnly = {"QVariant", "QVariantMap", "QVariantList", "QStringList", "QJSValue",
                                        "QJsonObject", "QJsonArray", "QList<QObject*>"};
    // QML numbers are doubles; they stand for the 64-bit sizes and times.
    static const QStringList wideIntegers = {"qlonglong", "qulonglong", "qint64", "quint64"};
    if (declared == QLatin1String("double") && wideIntegers.contains(real))
        return true;
    // QML sizes are QSizeF; they stand for the integer sizes.
    if (declared == QLatin1String("QSizeF") && real == QLatin1String("QSize"))
        return true;
    return declared == QLatin1String("QVariant") && varOnly.contains(real);
}

struct Member {
    enum Kind { Property, Method, Signal, Missing } kind = Missing;
    QMetaProperty property;
    QMetaMethod method;
};

Member findMember(const QMetaObject* meta, const QString& name)
{
    Member member;
    const int property = meta->indexOfProperty(name.toLatin1().constData());
    if (property >= 0) {
        member.kind = Member::Property;
        member.property = meta->property(property);
        return member;
    }
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (QString::fromLatin1(method.name()) == name) {
            member.kind = method.methodType() == QMetaMethod::Signal ? Member::Signal : Member::Method;
            member.method = method;
            return member;
        }
    }
    return member;
}

QString withoutComments(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    text.remove(QRegularExpression(QStringLiteral("//[^\\n]*")));
    return text;
}

// Properties whose declared type is wider than what they always hold: the
// sessions model's own session is the receiver's session, with its player.
const QMetaObject* heldType(const QMetaObject* owner, const QString& name)
{
    if (owner->inherits(&nuvel::SessionsModel::staticMetaObject) && name == QLatin1String("localSession"))
        return &nuvel::ReceiverSession::staticMetaObject;
    return nullptr;
}

// Follows `Root.a.b.c` on the declared types; the first step that does not
// exist breaks it. A step past a value that is not an object (a string's
// length, say) is JavaScript's and is not checked.
std::optional<QString> resolveChain(const QString& chain)
{
    const QStringList steps = chain.split(QLatin1Char('.'));
    const QMetaObject* meta = realType(steps.first());
    for (int i = 1; i < steps.size(); ++i) {
        const Member member = findMember(meta, steps.at(i));
        if (member.kind == Member::Missing)
            return QStringLiteral("%1: no member %2 on %3").arg(chain, steps.at(i), QString::fromLatin1(meta->className()));
        if (member.kind != Member::Property)
            return std::nullopt;
        const QMetaObject* held = heldType(meta, steps.at(i));
        meta = held ? held : objectType(member.property.userType());
        if (!meta)
            return std::nullopt;
    }
    return std::nullopt;
}

QStringList qmlFiles(const QString& folder)
{
    QStringList files;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name))
        files << QDir(folder).filePath(name);
    return files;
}

QString readText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

TEST(QmlContract, EveryChainOfTheInterfaceResolves)
{
    const QString folder = setting("CONTRACT_QML_DIR", kSource + QStringLiteral("/qml"));
    const QStringList files = qmlFiles(folder);
    ASSERT_FALSE(files.isEmpty()) << folder.toStdString();
    const QRegularExpression chain(
        QStringLiteral("(?<![\\w.])(Receiver|Utils|TranslatorManager|Analytics)((?:\\s*\\.\\s*[A-Za-z_]\\w*)+)"));
    int checked = 0;
    for (const QString& path : files) {
        const QString text = withoutComments(readText(path));
        auto it = chain.globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            QString found = match.captured(0);
            found.remove(QRegularExpression(QStringLiteral("\\s")));
            ++checked;
            if (const auto broken = resolveChain(found)) {
                const int line = text.left(match.capturedStart()).count(QLatin1Char('\n')) + 1;
                ADD_FAILURE() << "contract broken: " << qPrintable(QFileInfo(path).fileName()) << ":" << line << ": "
                              << qPrintable(*broken);
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// The role names of a list model the views show, from a fresh model.
std::optional<QStringList> roleNames(const QString& model)
{
    std::unique_ptr<QAbstractItemModel> instance;
    if (model == QLatin1String("SessionsModel"))
        instance = std::make_unique<nuvel::SessionsModel>();
    else if (model == QLatin1String("MediaListModel"))
        instance = std::make_unique<nuvel::media::MediaListModel>();
    else
        return std::nullopt;
    QStringList names;
    for (const QByteArray& name : instance->roleNames())
        names << QString::fromLatin1(name);
    return names;
}

// One line of contract.txt: "<Type>.<member> property <type>",
// "<Type>.<member> method|signal <argument count>" or "<Model>.<role> role".
// Types are named as in QML declarations (int, bool, double, QString, the QML
// name of an object).
std::optional<QString> checkContractLine(const QString& line)
{
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    const int dot = fields.value(0).indexOf(QLatin1Char('.'));
    const QString typeName = fields.value(0).left(dot);
    const QString memberName = fields.value(0).mid(dot + 1);
    if (fields.size() == 2 && fields.at(1) == QLatin1String("role") && dot > 0) {
        const auto roles = roleNames(typeName);
        if (!roles)
            return QStringLiteral("%1: no list model %2").arg(line, typeName);
        if (!roles->contains(memberName))
            return QStringLiteral("%1: no role %2").arg(line, memberName);
        return std::nullopt;
    }
    if (fields.size() != 3 || dot <= 0)
        return QStringLiteral("unreadable line \"%1\"").arg(line);
    const QMetaObject* meta = realType(typeName);
    if (!meta)
        return QStringLiteral("%1: no type %2").arg(line, typeName);
    const Member member = findMember(meta, memberName);
    const QString kind = fields.at(1);
    if (kind == QLatin1String("property")) {
        if (member.kind != Member::Property)
            return QStringLiteral("%1: no property %2").arg(line, memberName);
        const QString real = realPropertyType(member.property);
        if (!typeFits(fields.at(2), real))
            return QStringLiteral("%1: the property is %2").arg(line, real);
        return std::nullopt;
    }
    const Member::Kind wanted = kind == QLatin1String("signal") ? Member::Signal : Member::Method;
    if (kind != QLatin1String("signal") && kind != QLatin1String("method"))
        return QStringLiteral("%1: unknown kind %2").arg(line, kind);
    if (member.kind != wanted)
        return QStringLiteral("%1: no %2 %3").arg(line, kind, memberName);
    // Overloads and default arguments give several methods of one name.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (QString::fromLatin1(method.name()) == memberName && method.parameterCount() == fields.at(2).toInt())
            return std::nullopt;
    }
    return QStringLiteral("%1: no %2 with %3 arguments").arg(line, memberName, fields.at(2));
}

TEST(QmlContract, TheListedMembersExistWithTheirTypes)
{
    const QString path = setting("CONTRACT_FILE", kSource + QStringLiteral("/tests/qml/contract.txt"));
    for (const QString& raw : readText(path).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (const auto broken = checkContractLine(line))
            ADD_FAILURE() << "contract broken: " << qPrintable(*broken);
    }
}

TEST(QmlContract, TheListCheckerTellsRightFromWrong)
{
    const struct {
        const char* line;
        bool holds;
    } cases[] = {
        {"Meeting.id property QString", true},
        {"Meeting.status property int", true},
        {"Meeting.presenter property Session", true},
        {"Meeting.volume property double", true},
        {"Meeting.id property int", false},
        {"Meeting.presenter property Meeting", false},
        {"Meeting.noSuchThing property QString", false},
        {"Meeting.statusChanged signal 0", true},
        {"Meeting.statusChanged method 0", false},
        {"Meeting.statusChanged signal 2", false},
        {"NoSuchType.id property QString", false},
        {"SessionsModel.uid role", true},
        {"SessionsModel.noSuchRole role", false},
        {"Meeting.id role", false},
        {"Meeting.id", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!checkContractLine(QString::fromLatin1(c.line)).has_value(), c.holds) << c.line;
}

// A mock's enumerations, read from its file: QML keeps them out of the meta-object.
QList<QPair<QString, QList<QPair<QString, int>>>> mockEnums(const QString& text)
{
    QList<QPair<QString, QList<QPair<QString, int>>>> enums;
    const QRegularExpression block(QStringLiteral("\\benum\\s+(\\w+)\\s*\\{([^}]*)\\}"));
    auto it = block.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        QList<QPair<QString, int>> values;
        int next = 0;
        for (const QString& entry : match.captured(2).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(QLatin1Char('='));
            if (parts.size() == 2)
                next = parts.at(1).trimmed().toInt();
            const QString key = parts.at(0).trimmed();
            if (!key.isEmpty())
                values.append({key, next++});
        }
        enums.append({match.captured(1), values});
    }
    return enums;
}

struct MockEntry {
    QString name;
    QString file;
    bool singleton = false;
};

QList<MockEntry> mockEntries(const QString& module)
{
    QList<MockEntry> entries;
    for (const QString& raw : readText(module + QStringLiteral("/qmldir")).split(QLatin1Char('\n'))) {
        const QStringList fields = raw.simplified().split(QLatin1Char(' '));
        if (fields.size() == 4 && fields.at(0) == QLatin1String("singleton"))
            entries.append({fields.at(1), fields.at(3), true});
        else if (fields.size() == 3 && fields.at(2).endsWith(QLatin1String(".qml")))
            entries.append({fields.at(0), fields.at(2), false});
    }
    return entries;
}

QStringList compareMock(const MockEntry& entry, QObject* mock, const QString& text)
{
    QStringList broken;
    const QMetaObject* real = realType(entry.name);
    if (!real)
        return {QStringLiteral("%1: no real type of that name").arg(entry.name)};
    const QMetaObject* meta = mock->metaObject();
    QStringList declared;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        declared << name;
        const Member member = findMember(real, name);
        if (member.kind != Member::Property) {
            broken << QStringLiteral("%1.%2: no such property").arg(entry.name, name);
            continue;
        }
        QString mockType = QString::fromLatin1(property.typeName());
        if (objectType(property.userType()) || mockType.endsWith(QLatin1Char('*')))
            mockType = shortName(mockType);
        const QString realTypeName = realPropertyType(member.property);
        if (!typeFits(mockType, realTypeName))
            broken << QStringLiteral("%1.%2: mock type %3, real type %4").arg(entry.name, name, mockType, realTypeName);
    }
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        // A declared property brings its change signal; the real one may have none.
        if (name.endsWith(QLatin1String("Changed")) && declared.contains(name.chopped(7)))
            continue;
        bool found = false;
        for (int j = 0; j < real->methodCount() && !found; ++j) {
            const QMetaMethod candidate = real->method(j);
            if (QString::fromLatin1(candidate.name()) != name || candidate.parameterCount() != method.parameterCount()
                || (candidate.methodType() == QMetaMethod::Signal) != (method.methodType() == QMetaMethod::Signal))
                continue;
            found = true;
            for (int p = 0; p < method.parameterCount(); ++p) {
                const QString mockType = shortName(QString::fromLatin1(QMetaType::typeName(method.parameterType(p))));
                QString realTypeName = QString::fromLatin1(QMetaType::typeName(candidate.parameterType(p)));
                if (const QMetaObject* object = objectType(candidate.parameterType(p)))
                    realTypeName = qmlNameOf(object);
                // Functions declared in QML take untyped arguments.
                if (method.methodType() != QMetaMethod::Signal)
                    continue;
                if (!typeFits(mockType, shortName(realTypeName)) && !typeFits(mockType, realTypeName))
                    found = false;
            }
        }
        if (!found)
            broken << QStringLiteral("%1.%2: no real %3 with these %4 arguments")
                          .arg(entry.name, name,
                               method.methodType() == QMetaMethod::Signal ? QStringLiteral("signal")
                                                                          : QStringLiteral("method"))
                          .arg(method.parameterCount());
    }
    for (const auto& mockEnum : mockEnums(text)) {
        const int index = real->indexOfEnumerator(mockEnum.first.toLatin1().constData());
        if (index < 0) {
            broken << QStringLiteral("%1.%2: no such enumeration").arg(entry.name, mockEnum.first);
            continue;
        }
        const QMetaEnum realEnum = real->enumerator(index);
        for (const auto& value : mockEnum.second) {
            bool ok = false;
            const int realValue = realEnum.keyToValue(value.first.toLatin1().constData(), &ok);
            if (!ok || realValue != value.second)
                broken << QStringLiteral("%1.%2: mock value %3, real value %4")
                              .arg(entry.name, value.first)
                              .arg(value.second)
                              .arg(ok ? QString::number(realValue) : QStringLiteral("none"));
        }
    }
    return broken;
}

TEST(QmlContract, EveryMockMemberExistsOnItsRealType)
{
    const QString mocks = setting("CONTRACT_MOCKS_DIR", kSource + QStringLiteral("/tests/qml/mocks"));
    const QString module = mocks + QStringLiteral("/Nuvel");
    const QList<MockEntry> entries = mockEntries(module);
    ASSERT_FALSE(entries.isEmpty()) << module.toStdString();
    // Mocks import the real modules that stand beside them.
    static const bool registered = (qml_test::registerMockTypes(), true);
    Q_UNUSED(registered)
    QQmlEngine engine;
    engine.addImportPath(mocks);
    for (const MockEntry& entry : entries) {
        // Singletons are read through their name, the others are made.
        const QByteArray qml = "import QtQml 2.15\nimport Nuvel 1.0\nQtObject { property QtObject mock: "
            + entry.name.toLatin1() + (entry.singleton ? "" : " {}") + " }\n";
        QQmlComponent component(&engine);
        component.setData(qml, QUrl::fromLocalFile(module + QStringLiteral("/contract-probe.qml")));
        std::unique_ptr<QObject> holder(component.create());
        ASSERT_TRUE(holder) << qPrintable(component.errorString());
        auto* mock = qvariant_cast<QObject*>(holder->property("mock"));
        ASSERT_TRUE(mock) << qPrintable(entry.name);
        for (const QString& broken : compareMock(entry, mock, withoutComments(readText(module + "/" + entry.file))))
            ADD_FAILURE() << "contract broken: " << qPrintable(broken);
    }
}

} // namespace
