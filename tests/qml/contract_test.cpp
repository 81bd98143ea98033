// What the interface names on the program's objects exists there, with the
// type it is used as: the chains the QML files use, from the singletons and
// through the views' own properties to the classes they hold, the roles the
// delegates read from the real models, the members listed in contract.txt
// (each still used by a file of the interface), and every member a mock of
// the "Nuvel" module declares.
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
#include "meeting/kinds/miracastsession.h"
#include "meeting/kinds/receiversession.h"
#include "meeting/kinds/webrtcsession.h"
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

#include <QAbstractProxyModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QVector>

#include <memory>
#include <optional>

namespace {

// An unset variable and an empty one both give the fallback, so exporting an empty value does not
// turn a path off. The tests read their contract file, QML folder and mocks folder through here,
// which lets a run point them at other fixtures.
QString setting(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

const QString kSource = QStringLiteral(LUMARO_SOURCE_DIR);

// The program's QML names with their classes (the registration table).
const QList<QPair<QString, const QMetaObject*>>& qmlNames()
{
    // Both directions of lookup go through this one list: realType() from name to class,
    // qmlNameOf() from class to name. A class the checks should follow needs an entry here or a
    // base class that has one, otherwise knownClass() drops it and chains through it go unchecked.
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
    // The match is exact and case-sensitive. A null result means "not one of the program's names",
    // and callers treat it either as a broken promise (the contract list, the mocks) or as unknown
    // (the chain follower).
    for (const auto& entry : qmlNames()) {
        if (entry.first == name)
            return entry.second;
    }
    return nullptr;
}

QString shortName(QString type)
{
    // Traced: "nuvel::media::Media*" loses the star, the last "::" is at 12, and mid(14) leaves
    // "Media". Without a "::" the position is -1 + 0, and mid(-1) returns the whole string, so
    // plain names pass unchanged.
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
    // Compares meta-object pointers, so a subclass without its own entry is not given its base's
    // name: ReceiverSession comes out as "ReceiverSession", not "Session". knownClass() is the
    // looser test that accepts subclasses.
    for (const auto& entry : qmlNames()) {
        if (entry.second == meta)
            return entry.first;
    }
    return shortName(QString::fromLatin1(meta->className()));
}

const QMetaObject* objectType(int userType)
{
    // Null for value types such as int or QString, which is how callers tell an object type from a
    // plain one.
    return QMetaType::metaObjectForType(userType);
}

// The type of a real property as a QML declaration would spell it.
QString realPropertyType(const QMetaProperty& property)
{
    // Enumerations go first because Qt can answer metaObjectForType() for a registered enumeration
    // with the class that encloses it, which would make the property look like an object. QML sees
    // the value as a number, hence "int": "Meeting.status property int" holds for that reason.
    if (property.isEnumType())
        return QStringLiteral("int");
    if (const QMetaObject* meta = objectType(property.userType()))
        return qmlNameOf(meta);
    // QML's real and double are one type, so both C++ spellings are folded into "double" before
    // typeFits() compares strings.
    const QString name = QString::fromLatin1(property.typeName());
    if (name == QLatin1String("float") || name == QLatin1String("qreal"))
        return QStringLiteral("double");
    return name;
}

// Whether a type the mock or the list declares fits the real one. A mock's
// `var` stands only for values QML has no other type for.
bool typeFits(const QString& declared, const QString& real)
{
    // The relation has a direction: the first argument is the promise, the second the C++ side. A
    // declared "double" fits a real "qlonglong", but a declared "int" does not, and neither does a
    // declared "qlonglong" against a real "double".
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
    // A declared "QVariant" against a real "QVariantMap" holds, against a real "QString" it fails,
    // since QML could have named that type. This keeps mocks from hiding a type change behind
    // `var`.
    return declared == QLatin1String("QVariant") && varOnly.contains(real);
}

// The result of a lookup by name. `kind` says which of the other two fields is filled; the other
// stays an invalid default object and must not be read. A default Member means the name was not
// found.
struct Member {
    enum Kind { Property, Method, Signal, Missing } kind = Missing;
    QMetaProperty property;
    QMetaMethod method;
};

Member findMember(const QMetaObject* meta, const QString& name)
{
    // Properties are looked up before methods, so a name that is both counts as the property.
    Member member;
    const int property = meta->indexOfProperty(name.toLatin1().constData());
    if (property >= 0) {
        member.kind = Member::Property;
        member.property = meta->property(property);
        return member;
    }
    // methodCount() includes inherited methods and the index starts with the base classes. With
    // overloads the first one found is returned, so its argument count and return type stand for
    // the name; checkContractLine() therefore searches the overloads again for the count.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (QString::fromLatin1(method.name()) == name) {
            // Slots and invokable functions both become Method; only signals are told apart,
            // because the interface handles them instead of calling them.
            member.kind = method.methodType() == QMetaMethod::Signal ? Member::Signal : Member::Method;
            member.method = method;
            return member;
        }
    }
    return member;
}

// Used on mock files before mockEnums() reads them, so commented-out keys are not counted. Block
// comments disappear with their newlines, so positions no longer match the file; codeOnly() is the
// one to use where line numbers matter.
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
    // Lets a chain such as sessions.localSession.player be checked against the class that has the
    // player instead of stopping at the declared session type. inherits() makes the rule hold for
    // subclasses of the model too; null tells follow() to use the declared type.
    if (owner->inherits(&nuvel::SessionsModel::staticMetaObject) && name == QLatin1String("localSession"))
        return &nuvel::ReceiverSession::staticMetaObject;
    return nullptr;
}

// Looks in the folder itself, not in subfolders, and sorts by name so that failures come out in
// the same order on each run.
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
    // A file that cannot be opened is recorded as a test failure but does not stop the caller,
    // which goes on with an empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// A proxy shows its source's roles: a fresh proxy over a fresh source.
std::optional<QStringList> proxyRoleNames(const QString& model)
{
    // The source is declared before the proxy so that it is destroyed after it; the proxy never
    // outlives the model it points to. Names other than SessionsFilterProxyModel take the media
    // branch, so the caller, roleNames(), has to check the name first.
    std::unique_ptr<QAbstractItemModel> source;
    std::unique_ptr<QAbstractProxyModel> proxy;
    if (model == QLatin1String("SessionsFilterProxyModel")) {
        source = std::make_unique<nuvel::SessionsModel>();
        proxy = std::make_unique<nuvel::SessionsFilterProxyModel>();
    } else {
        source = std::make_unique<nuvel::media::MediaListModel>();
        proxy = std::make_unique<nuvel::media::FilterProxyModel>();
    }
    // The roles are read only after this call, since they come from the source.
    proxy->setSourceModel(source.get());
    QStringList names;
    for (const QByteArray& name : proxy->roleNames())
        names << QString::fromLatin1(name);
    return names;
}

// The role names of a list model the views show, from a fresh model.
std::optional<QStringList> roleNames(const QString& model)
{
    // No value means "not a list model", which differs from a model with no roles. delegateUses()
    // relies on this to skip views over other objects, and checkContractLine() to report
    // "Meeting.id role". The names come out of a hash, so their order carries no meaning.
    std::unique_ptr<QAbstractItemModel> instance;
    if (model == QLatin1String("SessionsModel"))
        instance = std::make_unique<nuvel::SessionsModel>();
    else if (model == QLatin1String("MediaListModel"))
        instance = std::make_unique<nuvel::media::MediaListModel>();
    else if (model == QLatin1String("SessionsFilterProxyModel") || model == QLatin1String("FilterProxyModel"))
        return proxyRoleNames(model);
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
    // Returns nothing when the line holds, otherwise the text of the break. Traced: "Meeting.id
    // property QString" splits into three fields, the dot is at 7, the type is "Meeting" and the
    // member "id". simplified() lets the list align its columns with several spaces or tabs.
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    // A missing dot gives -1, and the names cut out below are then meaningless; both branches test
    // dot > 0 or dot <= 0 before using them. value(0) instead of at(0) also copes with a short
    // list.
    const int dot = fields.value(0).indexOf(QLatin1Char('.'));
    const QString typeName = fields.value(0).left(dot);
    const QString memberName = fields.value(0).mid(dot + 1);
    // Role lines have two fields, so they are handled before the three-field test below, which
    // would call them unreadable.
    if (fields.size() == 2 && fields.at(1) == QLatin1String("role") && dot > 0) {
        const auto roles = roleNames(typeName);
        if (!roles)
            return QStringLiteral("%1: no list model %2").arg(line, typeName);
        if (!roles->contains(memberName))
            return QStringLiteral("%1: no role %2").arg(line, memberName);
        return std::nullopt;
    }
    // Also catches a role line without a dot and an unfinished line such as "Meeting.id".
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
        // The real type goes into the message, so a failure shows what the list would have to say
        // now.
        const QString real = realPropertyType(member.property);
        if (!typeFits(fields.at(2), real))
            return QStringLiteral("%1: the property is %2").arg(line, real);
        return std::nullopt;
    }
    // An unknown kind is provisionally taken as Method here; the next test rejects it before
    // `wanted` is used.
    const Member::Kind wanted = kind == QLatin1String("signal") ? Member::Signal : Member::Method;
    if (kind != QLatin1String("signal") && kind != QLatin1String("method"))
        return QStringLiteral("%1: unknown kind %2").arg(line, kind);
    // Signals and methods are not interchangeable: "Meeting.statusChanged method 0" is broken
    // although the name exists with no arguments.
    if (member.kind != wanted)
        return QStringLiteral("%1: no %2 %3").arg(line, kind, memberName);
    // Overloads and default arguments give several methods of one name.
    for (int i = 0; i < meta->methodCount(); ++i) {
        // One method of this name with the promised count is enough. moc lists a function with
        // default arguments once for each count it can be called with, so each of those counts can
        // be promised. The argument types are not compared.
        const QMetaMethod method = meta->method(i);
        if (QString::fromLatin1(method.name()) == memberName && method.parameterCount() == fields.at(2).toInt())
            return std::nullopt;
    }
    return QStringLiteral("%1: no %2 with %3 arguments").arg(line, memberName, fields.at(2));
}

TEST(QmlContract, TheListedMembersExistWithTheirTypes)
{
    const QString path = setting("CONTRACT_FILE", kSource + QStringLiteral("/tests/qml/contract.txt"));
    // Blank lines and lines starting with "#" are skipped. Failures are added without leaving the
    // loop, so one run shows each broken line of the list.
    for (const QString& raw : readText(path).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (const auto broken = checkContractLine(line))
            ADD_FAILURE() << "contract broken: " << qPrintable(*broken);
    }
}

// Guards the checker itself: a checker that accepted too much would leave the list test green. The
// rows cover right and wrong types, kinds, counts, names and roles.
TEST(QmlContract, TheListCheckerTellsRightFromWrong)
{
    // `holds` is true when checkContractLine() should return nothing. The wrong rows fail at
    // different places: "NoSuchType.id" at the type lookup, "Meeting.statusChanged signal 2" only
    // at the argument count, "Meeting.id" at the field count.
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

// ---- The views' own properties, followed to the program's classes ----

// Whether a value of this class is one the interface knows by a QML name; a
// plain QObject or Item may be anything, so nothing past it is checked.
bool knownClass(const QMetaObject* meta)
{
    // Lets callers pass the result of a lookup straight in, null included.
    if (!meta)
        return false;
    for (const auto& entry : qmlNames()) {
        // Subclasses count, so nuvel::ReceiverPlayer and nuvel::ReceiverSession can be followed
        // without entries of their own.
        if (meta->inherits(entry.second))
            return true;
    }
    return false;
}

// The code of a file: comments, string and regular-expression literals
// blanked (newlines kept), so names inside texts are not read as code, nor a
// "//" inside a text as a comment, nor a quote inside a pattern as a text.
QString codeOnly(const QString& text)
{
    // The copy keeps its length and its newlines; characters are only replaced by spaces.
    // Positions found in the result are therefore positions in the file, which lineAt() and the
    // failure messages depend on. Braces inside texts vanish too, so depths() and blockEnd() can
    // count braces without parsing.
    QString out = text;
    enum { Code, Text, LineComment, BlockComment } state = Code;
    QChar quote;
    QChar previous;
    for (int i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        const QChar next = i + 1 < out.size() ? out.at(i + 1) : QChar();
        if (state == Code) {
            // Comments are tested before patterns, because "//" starts a comment even where a
            // pattern could stand.
            if (c == QLatin1Char('/') && (next == QLatin1Char('/') || next == QLatin1Char('*'))) {
                state = next == QLatin1Char('/') ? LineComment : BlockComment;
                out[i] = out[i + 1] = QLatin1Char(' ');
                ++i;
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')
                       || (c == QLatin1Char('/') && QStringLiteral("(,=:[!&|?{};").contains(previous))) {
                // One state serves quotes, template texts and patterns; `quote` remembers which
                // character closes it. In x.replace(/\"/g, ...) the "/" follows "(", so it opens a
                // pattern and the quote inside opens nothing. In `width / 2` the "/" follows a
                // letter and stays code.
                state = Text;
                quote = c;
            } else if (!c.isSpace()) {
                previous = c;
            }
            continue;
        }
        if (state == LineComment) {
            if (c == QLatin1Char('\n'))
                state = Code;
            else
                out[i] = QLatin1Char(' ');
            continue;
        }
        if (state == BlockComment) {
            // Both characters are consumed at once, so the closing "/" is not read again as the
            // start of a pattern or a comment.
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                out[i] = out[i + 1] = QLatin1Char(' ');
                ++i;
                state = Code;
            } else if (c != QLatin1Char('\n')) {
                out[i] = QLatin1Char(' ');
            }
            continue;
        }
        // An escaped character cannot close the text, so the backslash and its successor are
        // stepped over together. A newline after the backslash stays in place, since removing it
        // would shift the later line numbers.
        if (c == QLatin1Char('\\') && i + 1 < out.size()) {
            out[i] = QLatin1Char(' ');
            if (next != QLatin1Char('\n'))
                out[i + 1] = QLatin1Char(' ');
            ++i;
        } else if (c == quote) {
            state = Code;
            // The closing character is recorded as the last code seen. None of the quotes nor "/"
            // is in the list of characters a pattern may follow, so a "/" right after a text or
            // pattern is taken as a division.
            previous = c;
        } else if (c == QLatin1Char('\n') && quote == QLatin1Char('/')) {
            state = Code; // a division after all
        } else if (c != QLatin1Char('\n')) {
            out[i] = QLatin1Char(' ');
        }
    }
    return out;
}

int lineAt(const QString& text, int position)
{
    // Counts from 1: a position on the first line has no newline before it. Works on codeOnly()
    // results because they keep the newlines.
    return text.left(position).count(QLatin1Char('\n')) + 1;
}

// Brace depth before each position (of code alone).
QVector<int> depths(const QString& text)
{
    // A brace belongs to the outside when it opens and to the inside when it closes: "a{b}" gives
    // 0, 0, 1, 1 and 0 for the end. The extra element lets a match that ends at the end of the
    // text be looked up. Depth 1 thus means directly inside the root object.
    QVector<int> depth(text.size() + 1, 0);
    int current = 0;
    for (int i = 0; i < text.size(); ++i) {
        depth[i] = current;
        if (text.at(i) == QLatin1Char('{'))
            ++current;
        else if (text.at(i) == QLatin1Char('}'))
            --current;
    }
    depth[text.size()] = current;
    return depth;
}

// The end of the block whose opening brace is at `open`.
int blockEnd(const QString& text, int open)
{
    // `open` has to be the index of a "{", so that the count is 1 before the first "}" is met. The
    // result is the index of the closing brace, or the text's length when the block is not closed.
    int level = 0;
    for (int i = open; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('{'))
            ++level;
        else if (text.at(i) == QLatin1Char('}') && --level == 0)
            return i;
    }
    return text.size();
}

// The opening brace of the innermost block holding `position`.
int enclosingOpen(const QString& text, int position)
{
    // Walks backwards. Each "}" met means a whole block to skip, whose "{" takes the count down
    // again; a "{" met at count 0 is the one still open. In "A { B {} x", starting from x, B's
    // braces cancel out and A's is returned. Outside of a block the result is -1.
    int level = 0;
    for (int i = position - 1; i >= 0; --i) {
        if (text.at(i) == QLatin1Char('}'))
            ++level;
        else if (text.at(i) == QLatin1Char('{') && level-- == 0)
            return i;
    }
    return -1;
}

// A binding's text: the rest of its line, and the next lines while the
// expression plainly goes on.
QString bindingText(const QString& text, int start)
{
    // Joined while the text so far ends in an operator or an open bracket, or the next line begins
    // with an operator or a dot. "a", "? b", ": c" on three lines become one expression; a
    // following "width: 3" ends it. Without the joining, the branches of a wrapped conditional
    // would be missed.
    static const QRegularExpression endsOpen(QStringLiteral("(\\?|:|&&|\\|\\||\\(|,|\\+|-)\\s*$"));
    static const QRegularExpression startsOn(QStringLiteral("^\\s*(\\?|:|&&|\\|\\||\\.)"));
    int end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    QString binding = text.mid(start, end - start);
    while (end < text.size()) {
        int next = text.indexOf(QLatin1Char('\n'), end + 1);
        if (next < 0)
            next = text.size();
        const QString line = text.mid(end + 1, next - end - 1);
        if (!endsOpen.match(binding).hasMatch() && !startsOn.match(line).hasMatch())
            break;
        // The line break becomes a space, so names on both sides stay apart and the chain
        // patterns, which allow white space around dots, still match across it.
        binding += QLatin1Char(' ') + line;
        end = next;
    }
    return binding;
}

// What a `property` line says: the type as written and the text after its colon. An empty binding
// means the property was declared without a value.
struct Declared {
    QString type;
    QString binding;
};

struct QmlFile {
    QString name; // the component's name, the file's base name
    QString text; // its code alone
    // The id of the outermost object; empty when it has none. It is kept out of `ids` because it
    // stands for the file's own component and not for the base type written before its brace.
    QString rootId;
    QMap<QString, Declared> properties; // every property the file declares
    QMap<QString, QString> ids;         // id -> the type written before its block
};

// A resolved step: a class of the program, or one of the interface's own
// components (then `file` is set), or nothing known.
struct Value {
    // root() sets one of `meta` and `file` at most. With both null the value is unknown, and that
    // is no error: the check ends there without a report, so chains the program's classes say
    // nothing about do not fail.
    const QMetaObject* meta = nullptr;
    const QmlFile* file = nullptr;
    // A registered type's name read as such: only its enumerations follow.
    bool typeName = false;
};

// Types a QML declaration leaves open; their values are followed from what
// the file or its users bind to them (an alias, from the id it names).
bool openType(const QString& type)
{
    // Compares the type exactly as written. A property of another type outside the program's
    // table, such as int or string, is closed: propertyClass() gives up on it without searching
    // for assignments.
    static const QStringList open = {"QtObject", "var", "variant", "Item", "alias"};
    return open.contains(type);
}

// A name QML code may write as a type: the registered ones, not the singletons.
bool registeredName(const QString& name)
{
    // The excluded names are in the table so that chains can reach their classes, but written
    // alone in QML they are not types with enumerations to check. realType() is asked first, so
    // names from outside the table are refused too.
    static const QStringList unnamed = {"Receiver", "Utils", "TranslatorManager", "Analytics", "ArgumentManager",
                                        "FloatingWindowManager", "SplitViewManager", "TeacherManager"};
    return realType(name) && !unnamed.contains(name);
}

// A session's back control is the presenter kinds' that take it (the views
// call it only while `backControlEnabled`): a member of every one of them is
// reachable through a session.
Member reachableMember(const QMetaObject* meta, const QString& name)
{
    // The fallback applies to Session itself and not to its subclasses, since the pointer is
    // compared. A chain already known to hold a particular kind is checked against that kind
    // alone.
    Member member = findMember(meta, name);
    if (member.kind != Member::Missing || meta != &nuvel::Session::staticMetaObject)
        return member;
    static const QMetaObject* const kinds[] = {&nuvel::WebRTCSession::staticMetaObject,
                                               &nuvel::MiracastSession::staticMetaObject};
    for (const QMetaObject* kind : kinds) {
        // One kind without the name is enough to call the member missing, and a property does not
        // count. The returned member is that of the last kind in the array, so follow() takes the
        // return type from there.
        const Member found = findMember(kind, name);
        if (found.kind == Member::Missing || found.kind == Member::Property)
            return {};
        member = found;
    }
    return member;
}

// Holds the parsed files of the interface and works out which C++ class a chain of names reaches.
// The constructors read the files; after that nothing in them changes. root() resolves a first
// name, propertyClass() and localClass() look up what it holds, and both use expressionClass(),
// which calls follow() again. This recursion is kept finite by the entries they put into m_classes
// before descending.
class QmlTree
{
public:
    // Files by component name, with the folder's singletons.
    QmlTree(const QMap<QString, QString>& texts, const QStringList& singletons) : m_singletons(singletons)
    {
        // Lets the tests build small interfaces from texts, with the map's key as the component's
        // name. The same codeOnly() and read() steps run as for a folder, in the same order.
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            QmlFile file;
            file.name = it.key();
            file.text = codeOnly(it.value());
            read(file);
            m_files.insert(file.name, file);
        }
    }

    explicit QmlTree(const QString& folder)
    {
        for (const QString& path : qmlFiles(folder)) {
            QmlFile file;
            file.name = QFileInfo(path).completeBaseName();
            // The text has to be set before read(), which takes the ids and properties out of it.
            file.text = codeOnly(readText(path));
            read(file);
            m_files.insert(file.name, file);
        }
        // The folder's own singletons, read by their names from every file.
        QFile qmldir(QDir(folder).filePath(QStringLiteral("qmldir")));
        // A folder without a qmldir simply has no singletons of its own; reading goes on without a
        // failure.
        if (qmldir.open(QIODevice::ReadOnly)) {
            for (const QString& raw : QString::fromUtf8(qmldir.readAll()).split(QLatin1Char('\n'))) {
                const QStringList fields = raw.simplified().split(QLatin1Char(' '));
                if (fields.size() >= 2 && fields.at(0) == QLatin1String("singleton"))
                    m_singletons << fields.at(1);
            }
        }
    }

    const QMap<QString, QmlFile>& files() const { return m_files; }

    // The pointer leads into m_files and stays valid as long as the tree lives, because the map is
    // filled only while constructing. Value::file relies on this. Null means that the interface
    // has no such component.
    const QmlFile* component(const QString& name) const
    {
        const auto it = m_files.constFind(name);
        return it == m_files.constEnd() ? nullptr : &it.value();
    }

    // What a property of a component holds, as far as it can be told.
    const QMetaObject* propertyClass(const QmlFile& file, const QString& name) const
    {
        const QString key = file.name + QLatin1Char('.') + name;
        // contains() is asked first because a stored null is an answer as well: looked for and not
        // found, or still being looked for further up the call stack.
        if (m_classes.contains(key))
            return m_classes.value(key);
        const auto it = file.properties.constFind(name);
        if (it == file.properties.constEnd())
            return nullptr;
        // A declared program class settles the matter without looking at bindings, so `property
        // Session declared: null` is a Session although it starts as null.
        if (const QMetaObject* meta = realType(shortName(it->type)))
            return meta;
        if (!openType(it->type))
            return nullptr;
        // Open until found; a property bound to itself, through users, stays unknown.
        m_classes.insert(key, nullptr);
        // The property's own binding is tried first, then assignments and the bindings of users.
        // `held: Receiver.meeting.presenter` is settled here; `given: null` yields no class and
        // needs assignedClass().
        const QMetaObject* meta = expressionClass(file, it->binding);
        if (!meta)
            meta = assignedClass(file, name);
        m_classes.insert(key, meta);
        return meta;
    }

    // The class of the last value an expression can give: `a ? b : null`, `a && b`.
    const QMetaObject* expressionClass(const QmlFile& file, const QString& expression) const
    {
        // Finds each dotted chain in the expression. The look-behind makes a match start at a
        // first name and not in the middle of a chain; call arguments may contain no further
        // parentheses.
        static const QRegularExpression chain(QStringLiteral(
            "(?<![\\w.])[A-Za-z_]\\w*(?:\\([^()]*\\))?(?:\\s*\\.\\s*[A-Za-z_]\\w*(?:\\([^()]*\\))?)*"));
        const QMetaObject* found = nullptr;
        auto it = chain.globalMatch(expression);
        while (it.hasNext()) {
            // Unknown parts are passed over, so the last known class wins: in `visible ?
            // list.people : null` only list.people resolves, and it is the result. A type name is
            // skipped because Session.SomeKey is a number and no session.
            const Value value = follow(file, it.next().captured(0), nullptr);
            if (value.meta && !value.typeName)
                found = value.meta;
        }
        return found;
    }

    // Follows a chain as written in a file. Steps that are the program's
    // classes' are checked; the first that the class lacks is reported.
    Value follow(const QmlFile& file, QString chain, QString* broken,
                 QList<QPair<const QMetaObject*, QString>>* reached = nullptr) const
    {
        // The patterns allow white space and line breaks around the dots, so they go before the
        // split.
        chain.remove(QRegularExpression(QStringLiteral("\\s")));
        QStringList steps;
        QList<bool> calls;
        // `steps` and `calls` run in parallel: "Receiver.meeting.getSession(uid)" gives the names
        // Receiver, meeting, getSession and the flags false, false, true. The flag decides below
        // whether a method's return type is followed.
        for (QString step : chain.split(QLatin1Char('.'))) {
            const int paren = step.indexOf(QLatin1Char('('));
            calls << (paren >= 0);
            steps << (paren >= 0 ? step.left(paren) : step);
        }
        // The form used in messages, without call arguments, as the tests expect it:
        // "Receiver.meeting.getSession.noSuchThing". The steps were taken out before, so changing
        // `chain` here does no harm to them.
        const QString written = chain.remove(QRegularExpression(QStringLiteral("\\([^()]*\\)")));
        Value value = root(file, steps.first());
        int i = 1;
        // Steps through the interface's own components, by their ids and properties.
        while (value.file && i < steps.size()) {
            // `value` is cleared on the next line, so the component is kept aside first. A
            // property the component does not declare leaves the value unknown and is not
            // reported; QML's own members, such as width, end up here.
            const QmlFile* owner = value.file;
            value = {};
            if (const QMetaObject* meta = propertyClass(*owner, steps.at(i)))
                value.meta = meta;
            ++i;
        }
        // After a type's name only the next step is checked, as an enumeration key. A type name
        // alone passes. The result keeps typeName set so that expressionClass() can disregard it.
        if (value.typeName) {
            if (i < steps.size() && !hasEnumKey(value.meta, steps.at(i)) && broken)
                *broken = QStringLiteral("%1: no enumeration value %2 on %3")
                              .arg(written, steps.at(i), QString::fromLatin1(value.meta->className()));
            return value;
        }
        // Each turn checks one step against the current class and then moves to the class that
        // step gives. When that class is not known, `meta` becomes null and the rest of the chain
        // goes unchecked.
        for (; value.meta && i < steps.size(); ++i) {
            const Member member = reachableMember(value.meta, steps.at(i));
            if (member.kind == Member::Missing) {
                if (broken)
                    *broken = QStringLiteral("%1: no member %2 on %3")
                                  .arg(written, steps.at(i), QString::fromLatin1(value.meta->className()));
                return {};
            }
            // Only steps confirmed on a C++ class are recorded. The test over the real interface
            // counts them to show that it checked something.
            if (reached)
                reached->append({value.meta, steps.at(i)});
            const QMetaObject* next = nullptr;
            // For a property, heldType() may narrow the declared class. A method counts only when
            // it is called, since a bare method name gives a function and not its result; a signal
            // leads nowhere.
            if (member.kind == Member::Property) {
                next = heldType(value.meta, steps.at(i));
                if (!next)
                    next = objectType(member.property.userType());
            } else if (member.kind == Member::Method && calls.at(i)) {
                next = objectType(member.method.returnType());
            }
            // A value whose class is neither in the table nor derived from an entry ends the
            // checking, which is why held.getSurfaceItem().noSuchThing passes.
            value.meta = knownClass(next) ? next : nullptr;
        }
        return value;
    }

private:
    static bool hasEnumKey(const QMetaObject* meta, const QString& key)
    {
        // Searches all enumerations of the class, inherited ones included, because QML writes
        // Type.Key without the enumeration's name. The `ok` flag is needed since keyToValue()
        // returns -1 for a missing key, which a real key may also have.
        for (int e = 0; e < meta->enumeratorCount(); ++e) {
            bool ok = false;
            meta->enumerator(e).keyToValue(key.toLatin1().constData(), &ok);
            if (ok)
                return true;
        }
        return false;
    }

    Value root(const QmlFile& file, const QString& name) const
    {
        Value value;
        // The branches are ordered: global names first, then ids, then properties, then type
        // names, and locals last. The first that applies decides, so an id hides a property of the
        // same name. Moving a branch changes what ambiguous names mean.
        static const QStringList singletons = {"Receiver", "Utils", "TranslatorManager", "Analytics"};
        if (singletons.contains(name)) {
            value.meta = realType(name);
        } else if (m_singletons.contains(name) && component(name)) {
            value.file = component(name);
        } else if (name == file.rootId) {
            value.file = &file;
        } else if (file.ids.contains(name)) {
            // An id stands either for a component of the interface or for a program class used as
            // an element, like `Whiteboard { id: board }`. For `Row { id: row }` neither is found,
            // unless the interface has a Row of its own, and the id stays unknown.
            const QString type = shortName(file.ids.value(name));
            value.file = component(type);
            value.meta = value.file ? nullptr : realType(type);
        } else if (file.properties.contains(name)) {
            value.meta = propertyClass(file, name);
        } else if (registeredName(name)) {
            value.meta = realType(name);
            value.typeName = true;
        } else {
            value.meta = localClass(file, name);
        }
        // A last filter for all branches: whatever came out, only a class from the table or one
        // derived from it is handed on.
        if (!knownClass(value.meta))
            value.meta = nullptr;
        return value;
    }

    // A local variable of the file's functions, when every `var` of that name
    // starts out as the same class.
    const QMetaObject* localClass(const QmlFile& file, const QString& name) const
    {
        // The spaces in this key keep it apart from the "File.property" keys in the same cache, so
        // a local and a property of one name do not mix.
        const QString key = file.name + QStringLiteral(" var ") + name;
        if (m_classes.contains(key))
            return m_classes.value(key);
        // The null stored here ends the recursion when a variable's first value mentions the
        // variable itself.
        m_classes.insert(key, nullptr);
        // Scopes are not told apart: the whole file is searched for `var`, `let` and `const`, and
        // the initial value runs to the end of the line or the first semicolon.
        const QRegularExpression local(QStringLiteral("\\b(?:var|let|const)\\s+%1\\s*=([^;\\n]*)").arg(name));
        const QMetaObject* found = nullptr;
        bool agreed = true;
        auto it = local.globalMatch(file.text);
        while (it.hasNext() && agreed) {
            const QMetaObject* meta = expressionClass(file, it.next().captured(1));
            // An unknown first value or a second class breaks the agreement. With `var mixed =
            // held` in one function and `var mixed = Receiver.meeting` in another, Session meets
            // Meeting and the name stays unknown, so neither use is checked against the wrong
            // class.
            agreed = meta && (!found || found == meta);
            found = meta;
        }
        m_classes.insert(key, agreed ? found : nullptr);
        return m_classes.value(key);
    }

    // Fills rootId, ids and properties from the file's text by patterns, without a QML parser. It
    // depends on comments and texts being blanked already.
    void read(QmlFile& file) const
    {
        const QString& text = file.text;
        const QVector<int> depth = depths(text);
        static const QRegularExpression id(QStringLiteral("\\bid\\s*:\\s*([A-Za-z_]\\w*)"));
        auto ids = id.globalMatch(text);
        while (ids.hasNext()) {
            const auto match = ids.next();
            const int open = enclosingOpen(text, match.capturedStart());
            // An id directly inside the root object names the file itself. In "Item { id: view Row
            // { id: row } }" view is at depth 1 and row at depth 2, so row goes into `ids` with
            // the type Row.
            if (depth[match.capturedStart()] == 1) {
                file.rootId = match.captured(1);
                continue;
            }
            static const QRegularExpression type(QStringLiteral("([A-Za-z_][\\w.]*)\\s*$"));
            // Takes the last word before the block's brace, so both `Row {` and `delegate: Row {`
            // give "Row".
            const auto typeMatch = type.match(text.left(open));
            if (open >= 0 && typeMatch.hasMatch())
                file.ids.insert(match.captured(1), typeMatch.captured(1));
        }
        // The pattern is tied to the start of a line by the multiline option. The optional colon
        // is captured to tell a declaration with a value from one without.
        static const QRegularExpression property(
            QStringLiteral("^[ \\t]*(?:(?:readonly|default|required)\\s+)*property\\s+([\\w.<>]+)\\s+(\\w+)[ \\t]*(:)?"),
            QRegularExpression::MultilineOption);
        auto properties = property.globalMatch(text);
        while (properties.hasNext()) {
            const auto match = properties.next();
            Declared declared;
            declared.type = match.captured(1);
            if (!match.captured(3).isEmpty())
                declared.binding = bindingText(text, match.capturedEnd());
            // Properties of nested objects land in the same map as the root's, and the first
            // declaration of a name stays.
            if (!file.properties.contains(match.captured(2)))
                file.properties.insert(match.captured(2), declared);
        }
    }

    // What the file's own code and its users' bindings give an open property.
    const QMetaObject* assignedClass(const QmlFile& file, const QString& name) const
    {
        // Matches `name = value` and `rootId.name = value`. `(?!=)` refuses comparisons, and the
        // look-behind refuses other.name = value, which sets a property of some other object. A
        // file without a root id gets "this" in that place.
        const QRegularExpression own(
            QStringLiteral("(?<![\\w.])(?:%1\\.)?%2\\s*=(?!=)([^;\\n]*)")
                .arg(file.rootId.isEmpty() ? QStringLiteral("this") : file.rootId, name));
        auto it = own.globalMatch(file.text);
        while (it.hasNext()) {
            if (const QMetaObject* meta = expressionClass(file, it.next().captured(1)))
                return meta;
        }
        // Looks for places where the component is used as an element, in all files. `View { given:
        // Receiver.meeting.splitView }` in User is what makes `given` a SplitViewManager inside
        // View.
        const QRegularExpression use(QStringLiteral("(?<![\\w.])%1\\s*\\{").arg(file.name));
        const QRegularExpression binding(QStringLiteral("(?<![\\w.])%1\\s*:").arg(name));
        for (const QmlFile& user : m_files) {
            auto uses = use.globalMatch(user.text);
            while (uses.hasNext()) {
                const auto match = uses.next();
                const int open = match.capturedEnd() - 1;
                const QString block = user.text.mid(open, blockEnd(user.text, open) - open);
                // Depths are counted anew from the element's own brace, so depth 1 means a binding
                // on this very element; a nested object's property of the same name is skipped.
                const QVector<int> depth = depths(block);
                auto bindings = binding.globalMatch(block);
                while (bindings.hasNext()) {
                    const auto found = bindings.next();
                    if (depth[found.capturedStart()] != 1)
                        continue;
                    // Evaluated in the user's file and not in `file`, because the names in the
                    // binding are ids and properties of the user. The first binding that gives a
                    // known class decides.
                    if (const QMetaObject* meta = expressionClass(user, bindingText(block, found.capturedEnd())))
                        return meta;
                }
            }
        }
        return nullptr;
    }

    QMap<QString, QmlFile> m_files;
    QStringList m_singletons;
    // Answers of propertyClass() and localClass(), keyed by file and name. It is mutable because
    // the const lookups fill it. Null stands both for "unknown" and for "being worked out", which
    // is what breaks cycles.
    mutable QMap<QString, const QMetaObject*> m_classes;
};

// A delegate's reads of its model's roles: `model.x` and, in a component of
// its own, `required property ... x`. `index` and `modelData` are the view's.
QStringList roleReads(const QString& text)
{
    QStringList roles;
    // `model` must stand alone: in view.model.x the look-behind sees a dot, and the read is not
    // taken for a role.
    static const QRegularExpression read(QStringLiteral("(?<![\\w.])model\\s*\\.\\s*([A-Za-z_]\\w*)"));
    static const QRegularExpression required(
        QStringLiteral("^[ \\t]*required\\s+property\\s+[\\w.<>]+\\s+(\\w+)"), QRegularExpression::MultilineOption);
    // Each role is listed once, the `model.x` reads first and the required properties after them;
    // the role test compares the names in this order.
    for (const QRegularExpression* pattern : {&read, &required}) {
        auto it = pattern->globalMatch(text);
        while (it.hasNext()) {
            const QString role = it.next().captured(1);
            static const QStringList view = {"index", "modelData", "hasModelChildren"};
            if (!view.contains(role) && !roles.contains(role))
                roles << role;
        }
    }
    return roles;
}

struct DelegateUse {
    QString file; // where the view binds its model
    int line = 0;
    QString model; // the model's QML name
    QStringList roles;
};

// Every view whose `model:` is one of the program's list models, with what
// its delegate reads: the delegate written in place (`delegate: Row { ... }`,
// or a component's delegate property such as `rowDelegate:`) and, when the
// delegate is a component of the interface, that component's file.
QList<DelegateUse> delegateUses(const QmlTree& tree)
{
    QList<DelegateUse> uses;
    static const QRegularExpression model(QStringLiteral("(?<![\\w.])model\\s*:"));
    static const QRegularExpression delegate(
        QStringLiteral("(?<![\\w.])\\w*[dD]elegate\\s*:\\s*([A-Za-z_][\\w.]*)\\s*\\{"));
    for (const QmlFile& file : tree.files()) {
        const QVector<int> depth = depths(file.text);
        auto models = model.globalMatch(file.text);
        while (models.hasNext()) {
            const auto found = models.next();
            // A model that is no program object, such as [1, 2], gives no class and its view is
            // skipped, whatever its delegate reads.
            const QMetaObject* meta = tree.expressionClass(file, bindingText(file.text, found.capturedEnd()));
            if (!meta || !roleNames(qmlNameOf(meta)))
                continue;
            DelegateUse use{file.name, lineAt(file.text, found.capturedStart()), qmlNameOf(meta), {}};
            const int open = enclosingOpen(file.text, found.capturedStart());
            const int end = blockEnd(file.text, open);
            // The text is cut only at its end and the search begins at `open`, so match positions
            // stay positions in the file and can be looked up in `depth`.
            auto delegates = delegate.globalMatch(file.text.mid(0, end), open);
            while (delegates.hasNext()) {
                const auto row = delegates.next();
                // Only delegates beside the `model:` binding belong to it. One at a greater depth
                // serves a view nested inside this one and is picked up with that view's own
                // model.
                if (depth[row.capturedStart()] != depth[found.capturedStart()])
                    continue;
                const int rowOpen = row.capturedEnd() - 1;
                // Roles read in place and roles read by the component's own file are put together.
                // For `delegate: Row { text: model.name }` that is `name` plus whatever Row.qml
                // reads.
                use.roles << roleReads(file.text.mid(rowOpen, blockEnd(file.text, rowOpen) - rowOpen));
                if (const QmlFile* component = tree.component(shortName(row.captured(1))))
                    use.roles << roleReads(component->text);
            }
            use.roles.removeDuplicates();
            uses << use;
        }
    }
    return uses;
}

QString qmlFolder()
{
    return setting("CONTRACT_QML_DIR", kSource + QStringLiteral("/qml"));
}

TEST(QmlContract, EveryMemberReachedThroughAViewsPropertyExists)
{
    const QmlTree tree(qmlFolder());
    ASSERT_FALSE(tree.files().isEmpty());
    // Ends in "+" where expressionClass() has "*": a single name reaches no member, so only chains
    // with at least one dot are of interest here.
    static const QRegularExpression chain(QStringLiteral(
        "(?<![\\w.])[A-Za-z_]\\w*(?:\\([^()]*\\))?(?:\\s*\\.\\s*[A-Za-z_]\\w*(?:\\([^()]*\\))?)+"));
    // Counts the confirmed steps. Without the check at the end, a change that made each first name
    // unknown would let the test pass while checking nothing.
    int followed = 0;
    for (const QmlFile& file : tree.files()) {
        auto it = chain.globalMatch(file.text);
        while (it.hasNext()) {
            const auto match = it.next();
            QString broken;
            QList<QPair<const QMetaObject*, QString>> reached;
            tree.follow(file, match.captured(0), &broken, &reached);
            followed += reached.size();
            if (!broken.isEmpty())
                ADD_FAILURE() << "contract broken: " << qPrintable(file.name) << ".qml:"
                              << lineAt(file.text, match.capturedStart()) << ": " << qPrintable(broken);
        }
    }
    EXPECT_GT(followed, 0);
}

// What one chain of a small view breaks, if anything.
QString followIn(const QMap<QString, QString>& texts, const QString& file, const QString& chain)
{
    // "Validators" plays the part of a singleton from the folder's qmldir. `file` has to be a key
    // of `texts`, because the component's pointer is used without a test.
    const QmlTree tree(texts, {QStringLiteral("Validators")});
    QString broken;
    tree.follow(*tree.component(file), chain, &broken);
    return broken;
}

TEST(QmlContract, TheFollowerTellsRightFromWrong)
{
    // Each property of View gets its class in another way: `declared` from its type, `held` from
    // its binding, `assigned` from a function and `given` from User. `unknown` and `local` get
    // none. Other shows an alias to an id, and Validators a singleton's property.
    const QMap<QString, QString> texts = {
        // A quote inside a pattern starts no text, a "//" in a text no comment.
        {"View", "Item {\n id: view\n function quoted(x) { return x.replace(/\"/g, \"'\") + \"file://\" }\n"
                 " property Session declared: null\n"
                 " property QtObject held: Receiver.meeting.presenter\n property QtObject given: null\n"
                 " property QtObject assigned: null\n property var local: null\n"
                 " property QtObject unknown: null\n Row { id: row }\n Other { id: other }\n"
                 " function f() { assigned = Receiver.meeting.sessions.localSession; var s = held;"
                 " var mixed = held; var t = 1 }\n"
                 " function g() { var mixed = Receiver.meeting }\n}\n"},
        {"Other", "Item {\n id: other\n property QtObject shown: null\n property alias pen: board\n"
                  " Whiteboard { id: board }\n}\n"},
        {"User", "Item {\n View { given: Receiver.meeting.splitView }\n Other { shown: Receiver.settings }\n}\n"},
        {"Validators", "QtObject {\n readonly property QVRegExpValidator names: QVRegExpValidator {}\n}\n"},
    };
    // An empty `broken` covers two cases: the member exists, or the chain cannot be followed and
    // must stay silent. The second group matters as much, since a false report would fail on
    // correct QML.
    const struct {
        const char* chain;
        const char* broken; // empty: holds
    } cases[] = {
        {"declared.uid", ""},
        {"declared.noSuchThing", "declared.noSuchThing: no member noSuchThing on nuvel::Session"},
        {"view.declared.noSuchThing", "view.declared.noSuchThing: no member noSuchThing on nuvel::Session"},
        {"held.name.length", ""},
        {"held.noSuchThing", "held.noSuchThing: no member noSuchThing on nuvel::Session"},
        {"given.maximizedSession.uid", ""},
        {"given.noSuchThing", "given.noSuchThing: no member noSuchThing on nuvel::splitview::SplitViewManager"},
        {"assigned.player.playerState", ""},
        {"assigned.player.noSuchThing", "assigned.player.noSuchThing: no member noSuchThing on nuvel::ReceiverPlayer"},
        {"s.noSuchThing", "s.noSuchThing: no member noSuchThing on nuvel::Session"},
        {"other.pen.penPressEvent", ""},
        {"other.pen.noSuchThing", "other.pen.noSuchThing: no member noSuchThing on WhiteboardCanvas"},
        {"other.shown.noSuchThing", "other.shown.noSuchThing: no member noSuchThing on nuvel::SettingsManager"},
        {"Receiver.meeting.getSession(uid).noSuchThing",
         "Receiver.meeting.getSession.noSuchThing: no member noSuchThing on nuvel::Session"},
        {"Validators.names.noSuchThing",
         "Validators.names.noSuchThing: no member noSuchThing on nuvel::QVRegExpValidator"},
        {"Session.SessionTypeDesktop", ""},
        {"Session.NoSuchType", "Session.NoSuchType: no enumeration value NoSuchType on nuvel::Session"},
        {"WhiteBoardManager.ToolPen", ""},
        // The back control of the kinds that take it.
        {"declared.sendKeyboardTextEvent", ""},
        {"declared.sendMouseEvent", ""},
        // Not the program's, or not known: not checked.
        {"unknown.noSuchThing", ""},
        {"local.noSuchThing", ""},
        {"mixed.noSuchThing", ""},
        {"t.noSuchThing", ""},
        {"row.noSuchThing", ""},
        {"held.getSurfaceItem().noSuchThing", ""},
        {"Style.noSuchThing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(followIn(texts, QStringLiteral("View"), QString::fromLatin1(c.chain)), QString::fromLatin1(c.broken))
            << c.chain;
}

// What a delegate of a small view reads that its model lacks.
TEST(QmlContract, TheRoleCheckerFindsTheDelegatesReads)
{
    const QMap<QString, QString> texts = {
        {"List", "Item {\n id: list\n property var people: Receiver.meeting.sessionsFiltered\n"
                 " ListView {\n  model: visible ? list.people : null\n"
                 "  delegate: Row { text: model.name + model.uid; width: index }\n }\n"
                 " ListView {\n  model: Receiver.meeting.mediaList.filterProxyModel\n  delegate: Row {}\n }\n"
                 " Page {\n  model: Receiver.meeting.sessions\n  rowDelegate: Item { property var x: model.status }\n }\n"
                 " ListView {\n  model: [1, 2]\n  delegate: Item { property var x: model.noSuchRole }\n }\n}\n"},
        {"Row", "Item {\n required property string localUrl\n property var x: model.filesize + modelData\n}\n"},
    };
    const QmlTree tree(texts, {});
    QStringList found;
    for (const DelegateUse& use : delegateUses(tree))
        found << QStringLiteral("%1:%2 %3 %4")
                     .arg(use.file)
                     .arg(use.line)
                     .arg(use.model, use.roles.join(QLatin1Char(',')));
    // In the first view `name` and `uid` come from the delegate in place, `filesize` and
    // `localUrl` from Row's file; `index` and `modelData` are left out. The view over [1, 2] does
    // not appear although it reads noSuchRole. The numbers are the lines of the `model:` bindings.
    EXPECT_EQ(found, QStringList({"List:5 SessionsFilterProxyModel name,uid,filesize,localUrl",
                                  "List:9 FilterProxyModel filesize,localUrl", "List:13 SessionsModel status"}));
    EXPECT_TRUE(roleNames(QStringLiteral("SessionsFilterProxyModel"))->contains(QStringLiteral("teacherStatus")));
    EXPECT_TRUE(roleNames(QStringLiteral("FilterProxyModel"))->contains(QStringLiteral("localUrl")));
}

TEST(QmlContract, EveryRoleADelegateReadsIsTheModels)
{
    const QmlTree tree(qmlFolder());
    int checked = 0;
    for (const DelegateUse& use : delegateUses(tree)) {
        // Read without a test because delegateUses() keeps only models for which roleNames() has
        // an answer.
        const QStringList roles = *roleNames(use.model);
        for (const QString& role : use.roles) {
            ++checked;
            if (!roles.contains(role))
                ADD_FAILURE() << "contract broken: " << qPrintable(use.file) << ".qml:" << use.line << ": "
                              << qPrintable(use.model) << " has no role " << qPrintable(role);
        }
    }
    EXPECT_GT(checked, 0);
}

// The list model a proxy of the program shows.
QString sourceModel(const QString& model)
{
    // Used to compare models by what they show, so a role listed for SessionsModel counts as used
    // when a view reads it through SessionsFilterProxyModel, and the other way round.
    if (model == QLatin1String("SessionsFilterProxyModel"))
        return QStringLiteral("SessionsModel");
    if (model == QLatin1String("FilterProxyModel"))
        return QStringLiteral("MediaListModel");
    return model;
}

// Whether some file of the interface uses what a line of contract.txt promises.
bool lineUsed(const QmlTree& tree, const QList<DelegateUse>& uses, const QString& line)
{
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    const int dot = fields.value(0).indexOf(QLatin1Char('.'));
    const QString typeName = fields.value(0).left(dot);
    const QString member = fields.value(0).mid(dot + 1);
    // Roles are matched through the delegates of the right model; a `model.x` in a view over
    // another model does not count.
    if (fields.value(1) == QLatin1String("role")) {
        for (const DelegateUse& use : uses) {
            if (sourceModel(use.model) == sourceModel(typeName) && use.roles.contains(member))
                return true;
        }
        return false;
    }
    // Traced: "statusChanged" becomes "StatusChanged", so the handler searched for is
    // onStatusChanged. The line has to name a member, since its first letter is accessed.
    QString handler = member;
    handler[0] = handler.at(0).toUpper();
    // Searches for the name after a dot, on whatever object it is read. This only finds entries
    // that nothing mentions any more; that the member fits its type is checked by the other tests.
    const QRegularExpression read(QStringLiteral("\\.\\s*%1\\b").arg(QRegularExpression::escape(member)));
    const QRegularExpression handled(QStringLiteral("\\bon%1\\b").arg(QRegularExpression::escape(handler)));
    for (const QmlFile& file : tree.files()) {
        if (file.text.contains(read) || (fields.value(1) == QLatin1String("signal") && file.text.contains(handled)))
            return true;
    }
    return false;
}

TEST(QmlContract, EveryListedMemberIsUsed)
{
    const QmlTree tree(qmlFolder());
    // Worked out once for the whole list, because each call searches all files and builds models
    // to learn their roles.
    const QList<DelegateUse> uses = delegateUses(tree);
    const QString path = setting("CONTRACT_FILE", kSource + QStringLiteral("/tests/qml/contract.txt"));
    for (const QString& raw : readText(path).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (!lineUsed(tree, uses, line))
            ADD_FAILURE() << "contract broken: " << qPrintable(line) << ": stale, no file of the interface uses it";
    }
}

// A mock's enumerations, read from its file: QML keeps them out of the meta-object.
QList<QPair<QString, QList<QPair<QString, int>>>> mockEnums(const QString& text)
{
    // Numbers the keys as C++ does: "A, B = 5, C" gives A 0, B 5 and C 6. compareMock() compares
    // these numbers with the real ones. Comments have to be removed from the text beforehand.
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
            // An entry made only of white space, as after a trailing comma, is dropped and uses up
            // no number.
            const QString key = parts.at(0).trimmed();
            if (!key.isEmpty())
                values.append({key, next++});
        }
        enums.append({match.captured(1), values});
    }
    return enums;
}

// One type of the mock module. `name` has to be a name from the program's table, and `singleton`
// decides whether the probe reads the object by its name or creates one.
struct MockEntry {
    QString name;
    QString file;
    bool singleton = false;
};

QList<MockEntry> mockEntries(const QString& module)
{
    QList<MockEntry> entries;
    for (const QString& raw : readText(module + QStringLiteral("/qmldir")).split(QLatin1Char('\n'))) {
        // Four fields starting with "singleton" or three ending in a .qml file name are types;
        // other lines of the qmldir, such as `module`, fall through and are ignored.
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
    // Starts at propertyOffset() so that only the mock's own properties are compared, not those of
    // its base type.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        declared << name;
        const Member member = findMember(real, name);
        if (member.kind != Member::Property) {
            broken << QStringLiteral("%1.%2: no such property").arg(entry.name, name);
            continue;
        }
        // An object type of the mock may read "Session_QMLTYPE_3*" and is cut down to "Session",
        // the form realPropertyType() gives for the C++ side. Value types are left as they are.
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
            // Name, argument count and being a signal or not must all agree before the types are
            // looked at. Slots and invokable functions are treated alike.
            if (QString::fromLatin1(candidate.name()) != name || candidate.parameterCount() != method.parameterCount()
                || (candidate.methodType() == QMetaMethod::Signal) != (method.methodType() == QMetaMethod::Signal))
                continue;
            // Assumed to fit until an argument says otherwise; `found` set back to false sends the
            // outer loop on to the next overload.
            found = true;
            for (int p = 0; p < method.parameterCount(); ++p) {
                const QString mockType = shortName(QString::fromLatin1(QMetaType::typeName(method.parameterType(p))));
                QString realTypeName = QString::fromLatin1(QMetaType::typeName(candidate.parameterType(p)));
                if (const QMetaObject* object = objectType(candidate.parameterType(p)))
                    realTypeName = qmlNameOf(object);
                // Functions declared in QML take untyped arguments.
                if (method.methodType() != QMetaMethod::Signal)
                    continue;
                // Both spellings are tried because shortName() strips namespaces but also stars: a
                // real "QList<QObject*>" fits a `var` only in its full form.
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
            // The numbers must agree too, because QML passes enumeration values as integers: a
            // mock with a right key and a wrong value would test another case than the program
            // runs. Keys that only the real enumeration has are not reported.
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
    // Also stops the test when the qmldir could not be read, since readText() then returns an
    // empty text.
    ASSERT_FALSE(entries.isEmpty()) << module.toStdString();
    // Mocks import the real modules that stand beside them.
    static const bool registered = (qml_test::registerMockTypes(), true);
    // The static initializer runs the registration once in the process, also when the test is
    // repeated.
    Q_UNUSED(registered)
    QQmlEngine engine;
    // The folder above the module is added, because `import Nuvel 1.0` looks for a Nuvel directory
    // with a qmldir below each import path.
    engine.addImportPath(mocks);
    for (const MockEntry& entry : entries) {
        // Singletons are read through their name, the others are made.
        const QByteArray qml = "import QtQml 2.15\nimport Nuvel 1.0\nQtObject { property QtObject mock: "
            + entry.name.toLatin1() + (entry.singleton ? "" : " {}") + " }\n";
        QQmlComponent component(&engine);
        // No file of this name is needed: the URL only gives the probe a place, from which
        // relative names are resolved, and a name for error messages.
        component.setData(qml, QUrl::fromLocalFile(module + QStringLiteral("/contract-probe.qml")));
        // The holder keeps a mock made for its property in use, so it has to live until
        // compareMock() is done.
        std::unique_ptr<QObject> holder(component.create());
        ASSERT_TRUE(holder) << qPrintable(component.errorString());
        auto* mock = qvariant_cast<QObject*>(holder->property("mock"));
        ASSERT_TRUE(mock) << qPrintable(entry.name);
        // All differences of a mock are added as separate failures. A mock that does not load at
        // all ends the test above, as there would be no object to compare.
        for (const QString& broken : compareMock(entry, mock, withoutComments(readText(module + "/" + entry.file))))
            ADD_FAILURE() << "contract broken: " << qPrintable(broken);
    }
}

} // namespace
