/*
 * Tests how a downloaded package is stored and judged on disk, with no network involved. A package
 * is built from the announced size and digest, gets its file from create, takes the body in pieces
 * through append and gives its verdict in finish. The fixture points TMPDIR at a folder of its
 * own, so what a package leaves behind can be listed. The last test stands apart and checks only
 * how a file name is formed from the application name.
 */
#include "services/updatecheckerlinux.h"
#include "services/updatepackage.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using nuvel::UpdateCheckerLinux;
using nuvel::UpdatePackage;

namespace {

QString md5Hex(const QByteArray& data)
{
    // toHex gives lower-case digits, the form the package expects.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

mode_t modeOf(const QString& path)
{
    // Zeroed first, so a failed lstat gives mode 0 next to the test failure. lstat doesn't follow
    // links, and the mask drops the file type but keeps the permission and special bits.
    struct stat st = {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

class UpdatePackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // Saved before the change and put back in TearDown, because the variable belongs to the
        // whole process.
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }
    void TearDown() override { qputenv("TMPDIR", m_oldTmp); }

    QStringList leftovers() const
    {
        // Lists the top level only, which is enough because a package's folder sits directly
        // there.
        return QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir m_tmp;
    QByteArray m_oldTmp;
};

TEST_F(UpdatePackageTest, VerdictsOfStreamedBodies)
{
    // 300003 bytes, sent below as 73 pieces of 4096 and a last one of 995.
    const QByteArray body = QByteArray(300000, 'a') + "end";
    const qint64 size = body.size();
    // With one byte too many announced as 300002, the first 299008 bytes fit and the last piece
    // would reach 300003, so that append is refused. With size zero the first piece already is. A
    // short body is accepted throughout and fails only in finish.
    const struct {
        const char* name;
        qint64 announcedSize;
        QString announcedMd5;
        QByteArray sent;
        UpdatePackage::Verdict verdict;
        bool appendAccepted;
    } cases[] = {
        {"exact", size, md5Hex(body), body, UpdatePackage::Verdict::Verified, true},
        {"upper-case digest", size, md5Hex(body).toUpper(), body, UpdatePackage::Verdict::Corrupt, true},
        {"other digest", size, md5Hex("x"), body, UpdatePackage::Verdict::Corrupt, true},
        {"short", size + 1, md5Hex(body), body, UpdatePackage::Verdict::IncorrectSize, true},
        {"one byte too many", size - 1, md5Hex(body), body, UpdatePackage::Verdict::IncorrectSize, false},
        {"size zero", 0, md5Hex(body), body, UpdatePackage::Verdict::IncorrectSize, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block destroys the package before the leftovers are listed, so even a
            // verified package must clean up after itself.
            UpdatePackage package(c.announcedSize, c.announcedMd5);
            ASSERT_TRUE(package.create(QStringLiteral("App.123.run")));
            bool accepted = true;
            for (qint64 offset = 0; offset < c.sent.size() && accepted; offset += 4096)
                accepted = package.append(c.sent.constData() + offset, qMin<qint64>(4096, c.sent.size() - offset));
            EXPECT_EQ(accepted, c.appendAccepted);
            // A refused piece must not push the count beyond the announced size.
            EXPECT_LE(package.written(), c.announcedSize);
            EXPECT_EQ(package.finish(), c.verdict);
            if (c.verdict == UpdatePackage::Verdict::Verified) {
                QFile file(package.path());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), body);
            }
        }
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(UpdatePackageTest, PrivateFolderAndExclusiveFile)
{
    UpdatePackage first(1, md5Hex("x"));
    UpdatePackage second(1, md5Hex("x"));
    ASSERT_TRUE(first.create(QStringLiteral("App.1.run")));
    ASSERT_TRUE(second.create(QStringLiteral("App.1.run")));
    const QFileInfo file(first.path());
    EXPECT_EQ(modeOf(file.absolutePath()), 0700u);
    EXPECT_EQ(modeOf(file.absoluteFilePath()), 0700u);
    // Cutting the last path section leaves the parent, so the package folder must lie directly in
    // the temporary folder.
    EXPECT_EQ(file.absoluteDir().absolutePath().section(QLatin1Char('/'), 0, -2), QDir(m_tmp.path()).absolutePath());
    // Two packages of one name never share a folder.
    EXPECT_NE(QFileInfo(second.path()).absolutePath(), file.absolutePath());
    // The paths in file were taken earlier, so they can still be checked once the package is gone.
    // The one byte appended next would fit the announced size; it is refused because of the
    // discard.
    first.discard();
    EXPECT_FALSE(QFileInfo::exists(file.absolutePath()));
    EXPECT_FALSE(first.append("x", 1));
}

TEST_F(UpdatePackageTest, FileChangedAfterWritingIsRefused)
{
    const QByteArray body("#!/bin/sh\nexit 0\n");
    UpdatePackage package(body.size(), md5Hex(body));
    ASSERT_TRUE(package.create(QStringLiteral("App.2.run")));
    ASSERT_TRUE(package.append(body.constData(), body.size()));
    {
        // Another writer of the same user replaces the bytes before the check.
        QFile other(package.path());
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        other.write("#!/bin/sh\nexit 1\n# and more\n");
    }
    // A verdict of its own, distinct from a wrong size or digest in the received body.
    EXPECT_EQ(package.finish(), UpdatePackage::Verdict::RecheckFailed);
}

TEST(UpdatePackageName, SafeBaseNames)
{
    // The part after the last slash is kept, leading dots go, other unsuitable characters become
    // underscores, and an empty result becomes "update". In the last row the line break turns into
    // one underscore, the three characters before id into three and the closing bracket into one,
    // giving x_y___id_.
    const struct {
        QString appName;
        int code;
        QString expected;
    } cases[] = {
        {QStringLiteral("App"), 123, QStringLiteral("App.123.run")},
        {QStringLiteral("Lumaro Cast"), 7, QStringLiteral("Lumaro_Cast.7.run")},
        {QStringLiteral("../../etc/passwd"), 1, QStringLiteral("passwd.1.run")},
        {QStringLiteral(".."), 1, QStringLiteral("update.1.run")},
        {QStringLiteral(".hidden"), 1, QStringLiteral("hidden.1.run")},
        {QStringLiteral("a/"), 1, QStringLiteral("update.1.run")},
        {QString(), 0, QStringLiteral("update.0.run")},
        {QStringLiteral("x\ny;$(id)"), 2, QStringLiteral("x_y___id_.2.run")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateCheckerLinux::packageFileName(c.appName, c.code), c.expected) << c.appName.toStdString();
}

} // namespace
