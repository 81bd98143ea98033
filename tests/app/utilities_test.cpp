/*
 * Tests four small pieces of the program: the command line switch for windowed mode, the service
 * record with its port parsing, the item that turns input method commits into a signal, and the
 * checks on background files. They share no fixture and can run in any order. The argument manager
 * is a process-wide instance, so its test sets the arguments before each reading and leaves the
 * last list in place.
 */
#include "app/core/argumentmanager.h"
#include "app/core/servicedefinition.h"
#include "app/core/utils.h"
#include "app/inputmethodeventmanager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

namespace {

TEST(ArgumentManagerTest, OnlyExactDashWMeansWindowed)
{
    // The instance outlives this test; the spy counts only what is emitted from here on.
    nuvel::ArgumentManager* manager = nuvel::ArgumentManager::instance();
    QSignalSpy changed(manager, &nuvel::ArgumentManager::windowedChanged);
    const struct {
        QStringList arguments;
        bool windowed;
    } cases[] = {
        {{}, false},
        {{QStringLiteral("LumaroCast"), QStringLiteral("-w")}, true},
        {{QStringLiteral("LumaroCast"), QStringLiteral("-W")}, false},
        {{QStringLiteral("LumaroCast"), QStringLiteral("--w")}, false},
        {{QStringLiteral("LumaroCast"), QStringLiteral("-window")}, false},
        {{QStringLiteral("LumaroCast"), QStringLiteral("--cert-dir"), QStringLiteral("/x"), QStringLiteral("-w")}, true},
    };
    // Goes up by one for each call, also where the value stays the same, as from "-W" to "--w",
    // both not windowed.
    int expectedSignals = 0;
    for (const auto& c : cases) {
        manager->setArguments(c.arguments);
        EXPECT_EQ(manager->windowed(), c.windowed) << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(changed.count(), ++expectedSignals);
    }
    // The same list again still notifies.
    manager->setArguments(cases[5].arguments);
    // Notification follows the call, not a change, so a listener cannot take the signal to mean
    // that the value differs.
    EXPECT_EQ(changed.count(), ++expectedSignals);
    EXPECT_TRUE(manager->property("windowed").toBool());
}

TEST(ServiceDefinitionTest, ParsesPortAndCopiesAsValue)
{
    // Anything but a whole decimal number from 0 to 65535 gives 0, so 0 alone does not tell a bad
    // port from a given "0". The "-1" row tells refusal from truncation: cut to 16 bits it would
    // be 65535, while 65536 would come out as 0 either way.
    const struct {
        QString port;
        quint16 expected;
    } cases[] = {
        {QStringLiteral("8443"), 8443}, {QStringLiteral("0"), 0},       {QStringLiteral("65535"), 65535},
        {QStringLiteral("65536"), 0},   {QStringLiteral("-1"), 0},       {QStringLiteral("0x20"), 0},
        {QStringLiteral("80a"), 0},     {QString(), 0},
    };
    for (const auto& c : cases) {
        nuvel::ServiceDefinition service(QStringLiteral("marquel"), QStringLiteral("192.168.1.20"), c.port);
        EXPECT_EQ(service.port(), c.expected) << c.port.toStdString();
    }

    nuvel::ServiceDefinition original(QStringLiteral("airplay"), QHostAddress(QStringLiteral("10.0.0.2")), 7000);
    QList<nuvel::ServiceDefinition> services{original};
    nuvel::ServiceDefinition copy = services.first();
    EXPECT_EQ(copy, original);
    EXPECT_EQ(copy.name(), QStringLiteral("airplay"));
    EXPECT_EQ(copy.host(), QHostAddress(QStringLiteral("10.0.0.2")));
    EXPECT_EQ(copy.port(), 7000);
    // It travels in a QVariant, as queued signals carry it.
    const QVariant variant = QVariant::fromValue(original);
    // Needs the type known to Qt's meta-type system and comparable by value.
    EXPECT_EQ(variant.value<nuvel::ServiceDefinition>(), original);
}

TEST(InputMethodEventManagerTest, EmitsCommittedTextAndAsksForNoPrediction)
{
    nuvel::InputMethodEventManager item;
    // The item takes no input method events until activeInputMethod() sets the flag.
    EXPECT_FALSE(item.flags() & QQuickItem::ItemAcceptsInputMethod);
    item.activeInputMethod();
    EXPECT_TRUE(item.flags() & QQuickItem::ItemAcceptsInputMethod);

    QSignalSpy committed(&item, &nuvel::InputMethodEventManager::commitedText);
    // Text still being composed, with no commit string: the event is accepted, but no signal goes
    // out.
    QInputMethodEvent preedit(QStringLiteral("ab"), {});
    QCoreApplication::sendEvent(&item, &preedit);
    EXPECT_TRUE(preedit.isAccepted());
    EXPECT_EQ(committed.count(), 0);

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00e9t\u00e9"));
    QCoreApplication::sendEvent(&item, &commit);
    EXPECT_TRUE(commit.isAccepted());
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.at(0).at(0).toString(), QStringLiteral("\u00e9t\u00e9"));

    // The C++ overload with one argument, which the input method itself asks.
    EXPECT_EQ(item.inputMethodQuery(Qt::ImHints).toInt(), int(Qt::ImhNoPredictiveText));
    // The QML form logs and defers to the base item; its argument is unused.
    QVariant answer;
    // Called by name, the argument types select the form with two arguments, whose result comes
    // back in a QVariant.
    QMetaObject::invokeMethod(&item, "inputMethodQuery", Q_RETURN_ARG(QVariant, answer),
                              Q_ARG(Qt::InputMethodQuery, Qt::ImEnabled), Q_ARG(QVariant, QVariant(5)));
    // The qualified call goes past the override to the base class answer.
    EXPECT_EQ(answer, item.QQuickItem::inputMethodQuery(Qt::ImEnabled));
}

TEST(UtilsTest, BackgroundSizeLimitAndLocalFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto makeFile = [&](const QString& name, qint64 size) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return QUrl::fromLocalFile(file.fileName()).toString();
    };
    // 2097152 is 2 * 1024 * 1024 bytes: the limit itself still passes, one byte more does not.
    const QString atLimit = makeFile(QStringLiteral("limit.png"), 2097152);
    const QString overLimit = makeFile(QStringLiteral("over.png"), 2097153);
    const QString missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png"))).toString();

    nuvel::Utils utils;
    EXPECT_TRUE(utils.isBackgroundValid(atLimit));
    EXPECT_FALSE(utils.isBackgroundValid(overLimit));
    // A missing file passes, so true does not prove that the file exists.
    EXPECT_TRUE(utils.isBackgroundValid(missing));
    EXPECT_FALSE(utils.isBackgroundValid(QStringLiteral("http://127.0.0.1/bg.png")));
    EXPECT_FALSE(utils.isBackgroundValid(QStringLiteral("qrc:/images/bg.png")));
    // The same file that passed above as a URL fails as a bare path, and below with its scheme in
    // capitals.
    EXPECT_FALSE(utils.isBackgroundValid(dir.filePath(QStringLiteral("limit.png"))));
    EXPECT_FALSE(utils.isBackgroundValid(QStringLiteral("FILE://") + dir.filePath(QStringLiteral("limit.png"))));

    EXPECT_TRUE(utils.isLocalFile(atLimit));
    EXPECT_FALSE(utils.isLocalFile(QStringLiteral("FILE:///tmp/x")));
    EXPECT_FALSE(utils.isLocalFile(QStringLiteral("/tmp/x")));
    EXPECT_FALSE(utils.isLocalFile(QStringLiteral("https://127.0.0.1/x")));
}

} // namespace
