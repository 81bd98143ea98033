// The copy of a local file into the media folder: progress per MiB, the copy's
// bytes, cancelling before and during the copy, and a copy that cannot be made.
#include "media/filecopier.h"

#include "mediatesttools.h"

#include <QFile>
#include <QTemporaryDir>

using nuvel::media::FileCopier;
using nuvel::media::FileMedia;
using nuvel::media::Media;

namespace {

struct Outcome
{
    QList<uint> progress;
    QStringList ids;
    bool finished = false;
    bool ok = false;
};

// Runs a copier to its end, collecting its signals on the GUI thread.
Outcome copy(const QString& source, const QString& destination, bool cancelFirst = false)
{
    Outcome outcome;
    FileMedia media;
    media.setId(QStringLiteral("m-1"));
    FileCopier copier(&media, source, destination);
    QObject context;
    QObject::connect(&copier, &FileCopier::copyProgress, &context, [&](const QString& id, uint size) {
        outcome.ids << id;
        outcome.progress << size;
    });
    QObject::connect(&copier, &FileCopier::copyFinished, &context, [&](nuvel::media::MediaPtr item, bool ok) {
        EXPECT_EQ(item.data(), &media);
        outcome.finished = true;
        outcome.ok = ok;
    });
    copier.setCanceling(cancelFirst);
    copier.start();
    EXPECT_TRUE(waitFor([&] { return outcome.finished; }, 60000));
    copier.wait();
    return outcome;
}

class FileCopierTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

TEST_F(FileCopierTest, ReportsEveryMebibyteAndCopiesTheBytes)
{
    makeRandomFile(path("a.mp4"), 2621440);
    const Outcome outcome = copy(path("a.mp4"), path("copy.mp4"));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.progress, (QList<uint>{1048576, 2097152, 2621440}));
    EXPECT_EQ(outcome.ids, (QStringList{"m-1", "m-1", "m-1"}));
    EXPECT_EQ(sha256(path("copy.mp4")), sha256(path("a.mp4")));

    // A whole number of MiB ends with a round that reads nothing.
    makeRandomFile(path("b.pdf"), 1048576);
    EXPECT_EQ(copy(path("b.pdf"), path("copy.pdf")).progress, (QList<uint>{1048576, 1048576}));
}

TEST_F(FileCopierTest, ACancelledOrImpossibleCopyLeavesNothing)
{
    makeRandomFile(path("a.pdf"), 3000000);
    const Outcome cancelled = copy(path("a.pdf"), path("copy.pdf"), true);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.progress.isEmpty());
    EXPECT_FALSE(QFile::exists(path("copy.pdf")));

    EXPECT_FALSE(copy(path("missing.pdf"), path("copy.pdf")).ok);
    EXPECT_FALSE(QFile::exists(path("copy.pdf")));
    const Outcome unwritable = copy(path("a.pdf"), path("no/such/folder/copy.pdf"));
    EXPECT_FALSE(unwritable.ok);
    EXPECT_TRUE(unwritable.progress.isEmpty());
}

// A cancel while the copy runs stops it at the next chunk and removes the partial copy.
TEST_F(FileCopierTest, ACancelDuringTheCopyRemovesThePartialCopy)
{
    makeRandomFile(path("big.zip"), 64 * 1048576);
    Outcome outcome;
    FileMedia media;
    media.setId(QStringLiteral("m-2"));
    FileCopier copier(&media, path("big.zip"), path("copy.zip"));
    QObject context;
    QObject::connect(&copier, &FileCopier::copyProgress, &context, [&](const QString&, uint size) {
        outcome.progress << size;
        copier.setCanceling(true);
    });
    QObject::connect(&copier, &FileCopier::copyFinished, &context, [&](nuvel::media::MediaPtr, bool ok) {
        outcome.finished = true;
        outcome.ok = ok;
    });
    copier.start();
    ASSERT_TRUE(waitFor([&] { return outcome.finished; }, 60000));
    copier.wait();
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.progress.isEmpty());
    EXPECT_LT(outcome.progress.last(), 64u * 1048576u);
    EXPECT_FALSE(QFile::exists(path("copy.zip")));
}

} // namespace
