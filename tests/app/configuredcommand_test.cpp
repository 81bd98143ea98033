// Which configured command lines may run, and how their words are split.
#include "app/system/configuredcommand.h"
#include "logcapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using nuvel::ConfiguredCommand;

namespace {

void writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPlain = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

TEST(ConfiguredCommand, RunsOnlyAnExecutableFileNamedByItsAbsolutePath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path();
    ASSERT_TRUE(QDir(base).mkdir(QStringLiteral("with space")));
    writeFile(base + QStringLiteral("/tool"), "#!/bin/sh\n", kExecutable);
    writeFile(base + QStringLiteral("/with space/tool"), "#!/bin/sh\n", kExecutable);
    writeFile(base + QStringLiteral("/plain"), "#!/bin/sh\n", kPlain);
    const QString relative = QDir::current().relativeFilePath(base + QStringLiteral("/tool"));

    struct Case
    {
        QString line;
        QString program;
        QStringList arguments;
        bool runnable;
    };
    const Case cases[] = {
        {QString(), QString(), {}, false},
        {QStringLiteral("   "), QString(), {}, false},
        // Found through PATH or the working folder: not what the deployment wrote down.
        {QStringLiteral("sh -c true"), QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("true")}, false},
        {relative, relative, {}, false},
        {base + QStringLiteral("/missing"), base + QStringLiteral("/missing"), {}, false},
        {base + QStringLiteral("/plain"), base + QStringLiteral("/plain"), {}, false},
        {base, base, {}, false},
        // Only double quotes mean something; a shell's words stay plain arguments.
        {base + QStringLiteral("/tool --page \"two words\" $(touch x) a;b 'one two' >out"),
         base + QStringLiteral("/tool"),
         {QStringLiteral("--page"), QStringLiteral("two words"), QStringLiteral("$(touch"), QStringLiteral("x)"),
          QStringLiteral("a;b"), QStringLiteral("'one"), QStringLiteral("two'"), QStringLiteral(">out")},
         true},
        {QStringLiteral("\"%1/with space/tool\" \"a  b\"").arg(base), base + QStringLiteral("/with space/tool"),
         {QStringLiteral("a  b")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const ConfiguredCommand command(c.line);
        EXPECT_EQ(command.isEmpty(), c.program.isEmpty());
        EXPECT_EQ(command.program(), c.program);
        EXPECT_EQ(command.arguments(), c.arguments);
        EXPECT_EQ(command.isRunnable(), c.runnable);
        if (!c.runnable)
            EXPECT_FALSE(command.startDetached());
    }
}

TEST(ConfiguredCommand, AFailedStartIsLoggedWithQtsErrorText)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Executable, but the kernel cannot run it: its interpreter does not exist.
    const QString tool = folder.filePath(QStringLiteral("tool"));
    writeFile(tool, "#!/nonexistent/interpreter\n", kExecutable);
    const ConfiguredCommand command(tool);
    ASSERT_TRUE(command.isRunnable());

    LogCapture log;
    EXPECT_FALSE(command.startDetached());
    const QStringList lines = log.lines().filter(QStringLiteral("did not start"));
    ASSERT_EQ(lines.size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first().startsWith(QLatin1String("WARN|")));
    EXPECT_TRUE(lines.first().contains(tool));
}
