// The media manager's adding, uploading, copying, removing and resetting.
#include "mediamanagerfixture.h"

#include "logcapture.h"

#include <QRegularExpression>

#include <functional>

namespace {

// Drives a real MediaManager from both sides: local adds call addMedia directly, while client
// requests are injected into a recording messenger and pass through the signalling thread.
// Uploaded bytes are imitated by writing a file into the media folder and emitting the session
// model's receiveFile signals, progress first because it carries the stored file's name, then
// completion. The checks compare the files on disk, the list model and reservedSpace, which has to
// return to zero when an item is finished, refused or dropped. Answers sent to clients arrive
// later and are waited for, whereas effects of direct calls are often checked at once.
TEST_F(MediaManagerTest, ALocalFileIsCopiedUnderItsIdAndListedOnce)
{
    const QString source = sources.filePath("talk.mp4");
    // 2621440 bytes are two and a half MiB. The progress values are running totals in steps of 1
    // MiB, so the copy reports 1048576, 2097152 and finally the full 2621440.
    makeRandomFile(source, 2621440);
    QList<uint> progress;
    const MediaPtr media = addLocal(source, &progress);
    ASSERT_TRUE(media);
    EXPECT_EQ(progress, (QList<uint>{1048576, 2097152, 2621440}));
    EXPECT_EQ(media->type(), Media::TypeVideo);
    EXPECT_EQ(media->owner(), "Room");
    EXPECT_EQ(media->status(), Media::StatusReady);
    const QString stored = QUrl(qobject_cast<FileMedia*>(media.data())->localUrl()).toLocalFile();
    // The folder is escaped because a path may hold characters that mean something in a pattern.
    // What follows must be a lower-case UUID and the source's extension, so nothing of the name
    // "talk" survives.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(MediaFolderEnvironment::media)
                                   + "/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.mp4$")
                    .match(stored)
                    .hasMatch())
        << stored.toStdString();
    EXPECT_EQ(stored, MediaFolderEnvironment::media + "/" + media->id() + ".mp4");
    EXPECT_EQ(sha256(stored), sha256(source));
    EXPECT_EQ(manager->reservedSpace(), 0);

    ASSERT_TRUE(waitFor([&] { return !sent("mediaList").isEmpty(); }));
    // The first list has arrived by now. The extra wait gives a second one time to show up,
    // without which the count of one could pass too early.
    QTest::qWait(300);
    const QList<QJsonObject> lists = sent("mediaList");
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.first().value("to"), "all");
    EXPECT_EQ(lists.first().value("from"), "admin-receiver");
    EXPECT_EQ(lists.first().value("mediaList").toArray().first().toObject().value("id"), media->id());

    // The boundary case: a file of exactly one step is reported twice with the same total, so a
    // listener must accept a repeated value.
    QList<uint> exact;
    makeRandomFile(sources.filePath("one.pdf"), kMiB);
    ASSERT_TRUE(addLocal(sources.filePath("one.pdf"), &exact));
    EXPECT_EQ(exact, (QList<uint>{1048576, 1048576}));
}

TEST_F(MediaManagerTest, ACancelledCopyLeavesNoFileAndNoReservation)
{
    const QString source = sources.filePath("big.zip");
    // The file is large so that the copy is still under way when the first progress report is
    // handled and the cancel comes.
    makeRandomFile(source, 300 * kMiB);
    QSignalSpy errors(manager.get(), &MediaManager::errorMedia);
    QString id;
    // Ties the lambda's connection to this scope. It is declared after id and so destroyed before
    // it, which ends the connection while the captured variable still exists, also when an
    // assertion returns early.
    QObject context;
    QObject::connect(manager.get(), &MediaManager::progress, &context, [&](const QString&, const QString& mediaId) {
        // Reports may go on arriving after the first one; the empty id makes sure the cancel is
        // requested once.
        if (id.isEmpty()) {
            id = mediaId;
            manager->cancelUpload(mediaId);
        }
    });
    manager->addMedia(QUrl::fromLocalFile(source));
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }, 60000));
    // A cancelled local copy comes out as ErrorUnknown, not as UploadCanceled, together with the
    // type of the source file.
    EXPECT_EQ(errors.first(), (QList<QVariant>{Media::ErrorUnknown, Media::TypeZip}));
    EXPECT_TRUE(mediaFiles().isEmpty()) << mediaFiles().join(' ').toStdString();
    EXPECT_EQ(manager->reservedSpace(), 0);
    EXPECT_FALSE(manager->isOnUploadingList(id));
    EXPECT_EQ(manager->files()->rowCount(), 0);
}

TEST_F(MediaManagerTest, DestroyingTheManagerMidCopyStopsTheCopy)
{
    const QString source = sources.filePath("big.avi");
    makeRandomFile(source, 300 * kMiB);
    QSignalSpy progress(manager.get(), &MediaManager::progress);
    manager->addMedia(QUrl::fromLocalFile(source));
    ASSERT_TRUE(waitFor([&] { return !progress.isEmpty(); }));
    // Destroys the manager while its copy is running. The fixture's TearDown resets the same
    // pointer again, which does nothing once it is null.
    manager.reset();
    // Leaves time for a copy that outlived the manager to write its file, so that the check below
    // would notice it.
    QTest::qWait(100);
    EXPECT_TRUE(mediaFiles().isEmpty()) << mediaFiles().join(' ').toStdString();
}

TEST_F(MediaManagerTest, TheDiskRuleHoldsToTheByteOnAFixedSizeVolume)
{
    // On an ordinary volume other programs change the free space between the reading and the add,
    // so limits exact to the byte can only be tested on the private volume.
    if (!MediaFolderEnvironment::tmpfs)
        GTEST_SKIP() << "needs the tmpfs media folder of the netns rig";
    // The largest size that must still be accepted: the free bytes as read outside the manager,
    // less the margin it keeps. It has to be above zero, since a size of zero is refused for
    // another reason.
    const qint64 room = bytesAvailable(MediaFolderEnvironment::media) - MediaManager::kFreeSpaceMargin;
    ASSERT_GT(room, 0);

    // One byte over the limit is refused and reserves nothing. Exactly the limit is accepted
    // below, and the whole declared size is reserved before a single byte has arrived.
    EXPECT_EQ(clientAdds("r1", "c1", file(uuid(), room + 1)).value("errorCode"), Media::NoSpace);
    EXPECT_EQ(manager->reservedSpace(), 0);
    const QString first = uuid();
    const QJsonObject accepted = clientAdds("r2", "c1", file(first, room));
    EXPECT_EQ(accepted.value("subject"), "mediaAdded");
    EXPECT_EQ(accepted.value("mediaId"), first);
    EXPECT_EQ(accepted.value("to"), "c1");
    EXPECT_EQ(manager->reservedSpace(), room);

    // The reservation leaves no room for this byte either, yet the code is
    // AnotherUploadInProgress: a running upload is reported ahead of the lack of space.
    EXPECT_EQ(clientAdds("r3", "c2", file(uuid(), 1)).value("errorCode"), Media::AnotherUploadInProgress);
    // Cancelled before any data: its bytes come back at once.
    inject({{"subject", "cancelMedia"}, {"from", "c1"}, {"mediaId", first}});
    ASSERT_TRUE(waitFor([&] { return !manager->isOnUploadingList(first); }));
    EXPECT_EQ(manager->reservedSpace(), 0);

    EXPECT_EQ(clientAdds("r4", "c1", file(uuid(), -1)).value("errorCode"), Media::InvalidSize);
    EXPECT_EQ(clientAdds("r5", "c1", file(uuid(), 0)).value("errorCode"), Media::InvalidSize);
    EXPECT_EQ(manager->reservedSpace(), 0);

    // A read-only volume must be answered like a full one. The checks wait until it is writable
    // again, and clientAdds returns an empty object on a timeout instead of leaving the test, so
    // the second mount is still reached.
    runTool("mount", {"-o", "remount,ro", MediaFolderEnvironment::media});
    const QJsonObject readOnly = clientAdds("r6", "c1", file(uuid(), 1));
    runTool("mount", {"-o", "remount,rw", MediaFolderEnvironment::media});
    EXPECT_EQ(readOnly.value("errorCode"), Media::NoSpace);
    EXPECT_EQ(manager->reservedSpace(), 0);
}

TEST_F(MediaManagerTest, AFinishedUploadIsListedOnlyWithItsDeclaredSize)
{
    // The uid has to equal the sender of the adds below.
    sessions->addSession(new nuvel::Session(QJsonObject {{"uid", "c1"}, {"name", "Ann"}}));
    const QString good = uuid();
    ASSERT_EQ(clientAdds("r1", "c1", file(good, 5000)).value("subject"), "mediaAdded");
    // The stored name matches neither the declared "doc.pdf" nor the id, so the manager can learn
    // it only from the progress report.
    makeRandomFile(MediaFolderEnvironment::media + "/stored-good.pdf", 5000);
    QSignalSpy progress(manager.get(), &MediaManager::progress);
    // Only the base name of the reported file counts.
    Q_EMIT sessions->receiveFileProgress(QUuid(good), 5000, 5000, "/elsewhere/stored-good.pdf");
    // There is no wait here: the manager has to handle the report within the emit itself. The same
    // holds for the completion below, whose result is read straight away.
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress.first(), (QList<QVariant>{"c1", good, 5000u}));
    Q_EMIT sessions->receiveFileCompleted(QUuid(good));
    const MediaPtr listed = manager->files()->findById(good);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status(), Media::StatusReady);
    EXPECT_EQ(qobject_cast<FileMedia*>(listed.data())->fileSize(), 5000);
    EXPECT_EQ(qobject_cast<FileMedia*>(listed.data())->localUrl(),
              QUrl::fromLocalFile(MediaFolderEnvironment::media + "/stored-good.pdf").toString());
    EXPECT_EQ(manager->reservedSpace(), 0);

    // Declared 6000, stored 5000: deleted and refused.
    const QString wrong = uuid();
    ASSERT_EQ(clientAdds("r2", "c1", file(wrong, 6000)).value("subject"), "mediaAdded");
    makeRandomFile(MediaFolderEnvironment::media + "/stored-wrong.pdf", 5000);
    // Only 5000 of the announced 6000 bytes have come when completion is signalled, so that signal
    // alone must not be enough to list the item.
    Q_EMIT sessions->receiveFileProgress(QUuid(wrong), 5000, 6000, "stored-wrong.pdf");
    Q_EMIT sessions->receiveFileCompleted(QUuid(wrong));
    EXPECT_FALSE(QFile::exists(MediaFolderEnvironment::media + "/stored-wrong.pdf"));
    EXPECT_FALSE(manager->files()->findById(wrong));
    // The file and the list were settled within the emit, but the notice travels through the
    // signalling thread and has to be waited for.
    ASSERT_TRUE(waitFor([&] { return !sent("mediaError").isEmpty(); }));
    EXPECT_EQ(sent("mediaError").last().value("errorCode"), Media::UploadFailed);
    EXPECT_EQ(sent("mediaError").last().value("to"), "c1");
    EXPECT_EQ(manager->reservedSpace(), 0);

    // A stored name that leads out of the media folder is neither listed nor deleted.
    const QString outside = sources.filePath("secret.pdf");
    // The size equals the declared 100, so the refusal can only come from where the link leads,
    // not from the size check.
    makeRandomFile(outside, 100);
    QFile::link(outside, MediaFolderEnvironment::media + "/link.pdf");
    const QString escaping = uuid();
    ASSERT_EQ(clientAdds("r3", "c1", file(escaping, 100)).value("subject"), "mediaAdded");
    Q_EMIT sessions->receiveFileProgress(QUuid(escaping), 100, 100, "link.pdf");
    Q_EMIT sessions->receiveFileCompleted(QUuid(escaping));
    EXPECT_FALSE(manager->files()->findById(escaping));
    EXPECT_FALSE(manager->isOnUploadingList(escaping));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(manager->reservedSpace(), 0);
}

TEST_F(MediaManagerTest, EachClientAddGetsItsCode)
{
    sessions->addSession(new nuvel::Session(QJsonObject {{"uid", "c1"}, {"name", "Ann"}}));
    const QString listed = uuid();
    // Lists one item beforehand, so that the "listed id" row below has something to collide with.
    inject({{"subject", "addMedia"}, {"id", "first"}, {"from", "c1"}, {"media", link(listed, "https://example.org/l")}});
    ASSERT_TRUE(waitFor([&] { return manager->files()->findById(listed); }));

    struct Case
    {
        const char* name;
        QJsonObject media;
        int code;
        // Runs just before the row's request to change a setting; an empty function means that no
        // preparation is needed.
        std::function<void()> before;
    };
    const auto settings = nuvel::SettingsManager::instance();
    const QList<Case> cases {
        {"lobby mode", link(uuid(), "https://example.org/"), Media::UploadCanceled, [&] { settings->setLobbyMode(true); }},
        {"file sharing off", file(uuid(), 10), Media::UploadCanceled, [&] { settings->setFileSharing(false); }},
        {"empty id", link("", "https://example.org/"), Media::WrongMedia, {}},
        {"id too long", link(QString(129, 'x'), "https://example.org/"), Media::WrongMedia, {}},
        {"listed id", link(listed, "https://example.org/"), Media::AnotherUploadInProgress, {}},
        {"file url", link(uuid(), "file:///etc/passwd"), Media::WrongMedia, {}},
        {"script", link(uuid(), "javascript:alert(1)"), Media::WrongMedia, {}},
        {"2049 characters", link(uuid(), "https://example.org/" + QString(2049 - 20, 'a')), Media::WrongMedia, {}},
        {"loopback", link(uuid(), "http://127.0.0.1/"), Media::WrongMedia, {}},
        {"loopback, short form", link(uuid(), "http://127.1/"), Media::WrongMedia, {}},
        {"mapped loopback", link(uuid(), "http://[::ffff:127.0.0.1]/"), Media::WrongMedia, {}},
        {"link-local", link(uuid(), "http://[fe80::1]/"), Media::WrongMedia, {}},
        {"link-local v4", link(uuid(), "http://169.254.169.254/"), Media::WrongMedia, {}},
        {"unspecified", link(uuid(), "http://0.0.0.0:8080/"), Media::WrongMedia, {}},
        {"localhost", link(uuid(), "https://LocalHost./"), Media::WrongMedia, {}},
    };
    int request = 0;
    for (const Case& c : cases) {
        if (c.before)
            c.before();
        // answerTo searches everything sent since the test began and takes the first match, so a
        // reused id would return an earlier row's answer.
        const QString id = QStringLiteral("req-%1").arg(++request);
        const QJsonObject answer = clientAdds(id, "c1", c.media);
        // Put back for every row and before the checks; otherwise the lobby mode of the first row
        // would also refuse the rows after it. The answer is already in, so the request was
        // handled under the changed setting.
        settings->setLobbyMode(false);
        settings->setFileSharing(true);
        EXPECT_EQ(answer.value("subject"), "mediaError") << c.name;
        // The default of -1 keeps a missing code, as after a timeout, from being read as a code of
        // zero.
        EXPECT_EQ(answer.value("errorCode").toInt(-1), c.code) << c.name;
        EXPECT_EQ(answer.value("to"), "c1") << c.name;
    }
    EXPECT_EQ(manager->files()->rowCount(), 1);
    EXPECT_EQ(manager->reservedSpace(), 0);

    // A link without a scheme is a web page; the owner comes from the session.
    QJsonObject plain = link(uuid(), "example.org/a");
    // link() fills in "Ann" as the owner. With that removed, the name expected below can only come
    // from the session of c1.
    plain.remove("owner");
    inject({{"subject", "addMedia"}, {"id", "plain"}, {"from", "c1"}, {"media", plain}});
    ASSERT_TRUE(waitFor([&] { return manager->files()->findById(plain.value("id").toString()); }));
    const auto* web = qobject_cast<WebMedia*>(manager->files()->findById(plain.value("id").toString()).data());
    EXPECT_EQ(web->url(), "https://example.org/a");
    EXPECT_EQ(web->owner(), "Ann");

    // The list is bounded: past its size an add is refused for want of room.
    while (manager->files()->rowCount() < 200)
        manager->addMedia(QUrl(QStringLiteral("https://example.org/%1").arg(manager->files()->rowCount())));
    // The loop above starts with the two links already listed and numbers each address by the row
    // count, from 2 to 199. It relies on addMedia listing a link before it returns, or it would
    // not end. This add would be item 201.
    const QJsonObject full = clientAdds("full", "c1", link(uuid(), "https://example.org/201"));
    EXPECT_EQ(full.value("errorCode"), Media::NoSpace);
    EXPECT_EQ(manager->files()->rowCount(), 200);
}

TEST_F(MediaManagerTest, RemovingAndDroppingUploadsReleasesTheirBytes)
{
    // Removing an item still uploading deletes what arrived of it.
    const QString part = uuid();
    ASSERT_EQ(clientAdds("r1", "c1", file(part, 5000)).value("subject"), "mediaAdded");
    makeRandomFile(MediaFolderEnvironment::media + "/partial.pdf", 1000);
    // The report is what connects partial.pdf with the upload; from it the manager knows which
    // file to delete.
    Q_EMIT sessions->receiveFileProgress(QUuid(part), 1000, 5000, "partial.pdf");
    inject({{"subject", "removeMedia"}, {"from", "c1"}, {"mediaId", part}});
    ASSERT_TRUE(waitFor([&] { return !manager->isOnUploadingList(part); }));
    EXPECT_FALSE(QFile::exists(MediaFolderEnvironment::media + "/partial.pdf"));
    EXPECT_EQ(manager->reservedSpace(), 0);

    // A client's finished items stay when it leaves; its unfinished upload goes.
    const QString done = uuid();
    ASSERT_EQ(clientAdds("r2", "c2", file(done, 10, "c2")).value("subject"), "mediaAdded");
    makeRandomFile(MediaFolderEnvironment::media + "/done.pdf", 10);
    Q_EMIT sessions->receiveFileProgress(QUuid(done), 10, 10, "done.pdf");
    Q_EMIT sessions->receiveFileCompleted(QUuid(done));
    ASSERT_TRUE(manager->files()->findById(done));
    const QString pending = uuid();
    // The owner id the item claims is not trusted: the upload is c2's.
    ASSERT_EQ(clientAdds("r3", "c2", file(pending, 10, "c1")).value("subject"), "mediaAdded");

    // Created only now, so that the removal of the first upload is not counted.
    QSignalSpy removed(manager.get(), &MediaManager::mediaRemoved);
    manager->cancelPendingActions("c1");
    EXPECT_TRUE(manager->isOnUploadingList(pending)) << "another client's upload stays";
    manager->cancelPendingActions("c2");
    EXPECT_FALSE(manager->isOnUploadingList(pending));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first().first(), pending);
    EXPECT_TRUE(manager->files()->findById(done));
    EXPECT_EQ(manager->reservedSpace(), 0);
    ASSERT_TRUE(waitFor([&] { return !sent("mediaError").isEmpty(); }));
    EXPECT_EQ(sent("mediaError").last().value("errorCode"), Media::UploadCanceled);
    EXPECT_EQ(sent("mediaError").last().value("mediaId"), pending);
    EXPECT_EQ(sent("mediaError").last().value("to"), "c2");
}

TEST_F(MediaManagerTest, CleanEmptiesOnlyTheMediaFolder)
{
    manager->addMedia(QUrl("https://example.org/"));
    // No item belongs to this file, so clean() has to go through the folder itself and not just
    // through the files of listed items.
    makeRandomFile(MediaFolderEnvironment::media + "/left.pdf", 10);
    QSignalSpy cleared(manager.get(), &MediaManager::mediaCleared);
    manager->clean();
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_EQ(manager->files()->rowCount(), 0);
    EXPECT_TRUE(QDir(MediaFolderEnvironment::media).exists());
    EXPECT_TRUE(mediaFiles().isEmpty());

    // Any other folder, and the empty path (the working folder), are left alone.
    QTemporaryDir foreign;
    makeRandomFile(foreign.filePath("keep.txt"), 10);
    const QString previous = QDir::currentPath();
    // An empty path means the working folder to Qt's file classes. Moving there puts keep.txt in
    // reach of the empty-path case, which would otherwise prove nothing.
    QDir::setCurrent(foreign.path());
    for (const QString& path : {QString(), foreign.path(), foreign.path() + "/../" + QFileInfo(foreign.path()).fileName()}) {
        manager->setPath(path);
        manager->clean();
        EXPECT_TRUE(QFile::exists(foreign.filePath("keep.txt"))) << path.toStdString();
    }
    // Has to happen before foreign goes out of scope, since its destructor deletes the folder.
    QDir::setCurrent(previous);
    manager->setPath(MediaFolderEnvironment::media);
}



// The variable exists for its initialiser, which runs before main. The comma expression registers
// the environment, which GoogleTest then owns and sets up ahead of the first test, and yields 0 as
// the value.
int registerEnvironment = (::testing::AddGlobalTestEnvironment(new MediaFolderEnvironment), 0);

// The receiver's user may not share the program's own files, however the path is written.
TEST_F(MediaManagerTest, TheProgramsOwnFilesAreNotShared)
{
    nuvel::AppEnvironment* environment = nuvel::AppEnvironment::instance();
    const QString data = environment->dataFolder().absolutePath();
    const QString settings = nuvel::SettingsManager::instance()->storeFolderPath();
    QTemporaryDir certificates;
    const QString key = sources.filePath("server-key.pem");
    // The certificate gets a folder of its own, but the key lies among the ordinary sources. The
    // two are guarded differently: chain.pdf is refused for lying beside the certificate, while
    // shared.pdf beside the key is accepted and only the key itself is refused.
    environment->setupServerSsl(certificates.filePath("ssl_cert.pem"), key);
    QDir().mkpath(settings);
    makeRandomFile(data + "/notes.pdf", 1000);
    // The added .pdf gives the file a type that can be shared, so the refusal must come from its
    // location.
    makeRandomFile(settings + "/LumaroCast.ini.pdf", 1000);
    makeRandomFile(certificates.filePath("chain.pdf"), 1000);
    makeRandomFile(key, 1000);
    makeRandomFile(sources.filePath("shared.pdf"), 1000);
    QFile::link(data + "/notes.pdf", sources.filePath("link.pdf"));

    const struct {
        QString path;
        int type;
    } refused[] = {
        {data + "/notes.pdf", Media::TypePDF},
        {sources.filePath("link.pdf"), Media::TypePDF},
        {settings + "/LumaroCast.ini.pdf", Media::TypePDF},
        {certificates.filePath("chain.pdf"), Media::TypePDF},
        {key, Media::TypeUnkown},
        {MediaFolderEnvironment::media + "/../notes.pdf", Media::TypePDF},
    };
    QSignalSpy added(manager.get(), &MediaManager::mediaAdded);
    QSignalSpy errors(manager.get(), &MediaManager::errorMedia);
    for (const auto& row : refused) {
        // A new capture and a cleared spy for each row, so that a warning or error of an earlier
        // row cannot satisfy this one.
        LogCapture log;
        errors.clear();
        manager->addMedia(QUrl::fromLocalFile(row.path));
        ASSERT_EQ(errors.size(), 1) << row.path.toStdString();
        EXPECT_EQ(errors.first().at(0).toInt(), int(Media::WrongMedia)) << row.path.toStdString();
        EXPECT_EQ(errors.first().at(1).toInt(), row.type) << row.path.toStdString();
        EXPECT_TRUE(log.contains("WARN|")) << row.path.toStdString();
        EXPECT_TRUE(log.contains(QFileInfo(row.path).fileName())) << row.path.toStdString();
    }
    // A copy started by mistake would announce itself only later; the wait lets it do so before
    // the list is checked.
    QTest::qWait(200);
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(manager->files()->rowCount(), 0);

    // A file elsewhere still goes, and so does the program's own screenshot, which is not copied.
    EXPECT_TRUE(addLocal(sources.filePath("shared.pdf")));
    makeRandomFile(MediaFolderEnvironment::media + "/Lumaro Cast-screenshot-1.png", 1000);
    // Drops the signal of shared.pdf, which would end the wait below at once.
    added.clear();
    manager->addMedia(QUrl::fromLocalFile(MediaFolderEnvironment::media + "/Lumaro Cast-screenshot-1.png"), false);
    EXPECT_TRUE(waitFor([&] { return !added.isEmpty(); }, 15000));
}

} // namespace
