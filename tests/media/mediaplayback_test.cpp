// The media manager's play, pause, stop and step requests, its player
// reports, and the sending of stored files, with clients' messages through
// the real signalling thread and a recording client session.
#include "media/filesender.h"
#include "media/mediarequestpolicy.h"
#include "mediamanagerfixture.h"

#include "logcapture.h"

namespace {

// A client's session that records what it is asked to send or cancel.
class RecordingClient : public nuvel::Session, public FileSender
{
    Q_OBJECT
public:
    explicit RecordingClient(const QString& uid) : Session(QJsonObject {{"uid", uid}, {"name", uid + " name"}}) {}

    // Only notes the request. As no bytes move and no signal follows, a transfer stays open until
    // a test emits its end or the manager cancels it.
    void sendFileEvent(QUrl filePath, QString fileId) override { sent << qMakePair(filePath, fileId); }
    // Does not emit sendFileCanceled, so tests can send that report later and see that it changes
    // nothing more.
    void cancelSendFile(QUuid fileId) override { cancelled << fileId; }

    QList<QPair<QUrl, QString>> sent;
    QList<QUuid> cancelled;

Q_SIGNALS:
    // Declared here because FileSender, as the second base, cannot be a QObject as well. Tests
    // emit them to report the end of a transfer.
    void sendFileCompleted(QUuid fileId);
    void sendFileCanceled(QUuid fileId);
};

// Adds the receiver's own session and two clients able to receive files to the plain manager
// fixture. Tests act for the receiver by calling the manager directly and for a client through
// command().
class MediaPlaybackTest : public MediaManagerTest
{
protected:
    void SetUp() override
    {
        // Has to come first: it creates the session model and the manager used below.
        MediaManagerTest::SetUp();
        // The uid equals the source the base fixture gives the manager, so the receiver's requests
        // are recognised as its own.
        local = new nuvel::Session(QJsonObject {{"uid", "admin-receiver"}, {"name", "Receiver"}});
        sessions->setLocalSession(local);
        client = new RecordingClient("c1");
        other = new RecordingClient("c2");
        sessions->addSession(client);
        sessions->addSession(other);
    }
    void TearDown() override
    {
        nuvel::SettingsManager::instance()->setModeratorMode(false);
        // The model must let go of the session before it is deleted, and the base TearDown
        // destroys the model itself, so this order matters.
        sessions->setLocalSession(nullptr);
        delete local;
        MediaManagerTest::TearDown();
    }

    // A video stored in the media folder, listed as the receiver's.
    MediaPtr video(const QString& name = "clip.mp4")
    {
        const QString source = sources.filePath(name);
        // Random bytes are enough, since the item's type comes from the name's extension. The
        // download test expects this size of 4096 in the shared file's record.
        makeRandomFile(source, 4096);
        return addLocal(source);
    }
    // Hides the base fixture's link(id, url), which only builds JSON for a client's request. This
    // one really adds the link and does not wait, so it relies on addMedia listing links before it
    // returns; a refused link gives an empty pointer.
    MediaPtr link(const QString& url)
    {
        QSignalSpy added(manager.get(), &MediaManager::mediaAdded);
        manager->addMedia(QUrl(url));
        return added.isEmpty() ? MediaPtr() : MediaPtr(added.first().first().value<Media*>());
    }
    static QString localFile(const MediaPtr& media)
    {
        // Meant for stored files only: for a link the cast gives null, and the result is used
        // unchecked.
        return QUrl(qobject_cast<FileMedia*>(media.data())->localUrl()).toLocalFile();
    }
    // List messages since the last call, once the signalling thread has sent them.
    int newLists()
    {
        QTest::qWait(200);
        const int all = sent("mediaList").size();
        // If three lists have gone out in all and two were seen before, this gives 1. Tests also
        // call the method and ignore the result, to set the starting point for the next count.
        const int fresh = all - listsSeen;
        listsSeen = all;
        return fresh;
    }
    void command(const char* subject, const QString& from, const QString& mediaId)
    {
        inject({{"subject", subject}, {"from", from}, {"to", "admin-receiver"}, {"mediaId", mediaId}});
        // A fixed wait instead of a condition, because many commands are expected to have no
        // effect and would leave nothing to wait for.
        QTest::qWait(200);
    }

    nuvel::Session* local = nullptr;
    RecordingClient* client = nullptr;
    RecordingClient* other = nullptr;
    // Starts at zero, so the first call of newLists() also counts the lists sent while the test
    // added its items.
    int listsSeen = 0;
};

// Taken together, the rows let everyone through while moderation is off, and only a non-empty
// sender equal to the local uid while it is on. Two empty strings are equal and still refused
// under moderation, so comparing the two is not enough.
TEST(MediaRequestPolicyTest, TheReceiverAlwaysDecidesClientsOnlyWithoutModeration)
{
    struct Case
    {
        const char* from;
        const char* localUid;
        bool moderatorMode;
        bool accepted;
    } const cases[] = {
        {"admin-receiver", "admin-receiver", true, true},
        {"admin-receiver", "admin-receiver", false, true},
        {"c1", "admin-receiver", false, true},
        {"c1", "admin-receiver", true, false},
        // Without the receiver's own session nobody speaks for it.
        {"", "", true, false},
        {"admin-receiver", "", true, false},
        {"", "", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaRequestPolicy::accepts(c.from, c.localUid, c.moderatorMode), c.accepted)
            << c.from << " / " << c.localUid << " / " << c.moderatorMode;
}

TEST_F(MediaPlaybackTest, AVideoPlaysPausesResumesStepsAndStops)
{
    const MediaPtr clip = video();
    ASSERT_TRUE(clip);
    newLists();
    // Loading a video and resuming it are separate signals. Watching both shows that a paused clip
    // goes on from where it was.
    QSignalSpy play(manager.get(), &MediaManager::playVideoItem);
    QSignalSpy resume(manager.get(), &MediaManager::continuePlayingVideoItem);
    QSignalSpy pause(manager.get(), &MediaManager::pauseMedia);
    QSignalSpy stop(manager.get(), &MediaManager::stopMedia);
    QSignalSpy forward(manager.get(), &MediaManager::forwardMedia);
    QSignalSpy back(manager.get(), &MediaManager::backMedia);

    command("playMedia", "c1", clip->id());
    ASSERT_EQ(play.size(), 1);
    // The last two arguments are the name and id the fixture set on the manager, not the client
    // that asked. The resume signal further down does carry the requester, "c1".
    EXPECT_EQ(play.first(), (QList<QVariant> {clip->id(), qobject_cast<FileMedia*>(clip.data())->localUrl(),
                                              "clip.mp4", "Room", "admin-receiver"}));
    EXPECT_EQ(clip->status(), Media::StatusPlaying);
    EXPECT_EQ(manager->playingMedia(), clip);
    EXPECT_EQ(newLists(), 1);
    // Playing what plays changes nothing.
    command("playMedia", "c1", clip->id());
    EXPECT_EQ(play.size(), 1);
    EXPECT_EQ(newLists(), 0);

    command("stepForwardMedia", "c1", clip->id());
    command("stepBackMedia", "c1", clip->id());
    EXPECT_EQ(forward.size(), 1);
    EXPECT_EQ(back.size(), 1);
    // Steps move the player but leave the item's status alone, so clients need no new list.
    EXPECT_EQ(newLists(), 0);

    command("pauseMedia", "c1", clip->id());
    EXPECT_EQ(pause.size(), 1);
    EXPECT_EQ(clip->status(), Media::StatusPaused);
    // A paused item does not count as playing, although the player still holds it.
    EXPECT_FALSE(manager->playingMedia());
    EXPECT_EQ(newLists(), 1);
    // A second pause finds the clip already paused and must not signal again.
    command("pauseMedia", "c1", clip->id());
    EXPECT_EQ(pause.size(), 1);

    command("playMedia", "c1", clip->id());
    EXPECT_EQ(play.size(), 1) << "a paused video resumes, it is not loaded again";
    ASSERT_EQ(resume.size(), 1);
    EXPECT_EQ(resume.first(), (QList<QVariant> {clip->id(), "c1"}));
    EXPECT_EQ(newLists(), 1);

    command("stopMedia", "c1", clip->id());
    EXPECT_EQ(stop.size(), 1);
    EXPECT_EQ(clip->status(), Media::StatusReady);
    EXPECT_EQ(newLists(), 1);
    command("stopMedia", "c1", clip->id());
    EXPECT_EQ(stop.size(), 1);
    EXPECT_EQ(newLists(), 0);

    // Without an id, or for an unknown one, nothing happens.
    LogCapture log;
    command("playMedia", "c1", "");
    command("playMedia", "c1", "no-such-id");
    // Only the empty id is expected to log this line. For the unknown id the test checks just that
    // nothing plays and no list goes out.
    EXPECT_TRUE(log.contains("[Media Player] Fatal: mediaId cannot be empty"));
    EXPECT_EQ(play.size(), 1);
    EXPECT_EQ(newLists(), 0);
}

TEST_F(MediaPlaybackTest, LinksPlayInTheWebPanelAndAreNoVideos)
{
    const MediaPtr page = link("https://example.org/a");
    const MediaPtr clip = video();
    ASSERT_TRUE(page && clip);
    // Starts the video first, so that playing the link has something to stop.
    manager->playMediaItem(clip->id());
    QSignalSpy web(manager.get(), &MediaManager::playWebItem);
    QSignalSpy pause(manager.get(), &MediaManager::pauseMedia);
    QSignalSpy forward(manager.get(), &MediaManager::forwardMedia);
    newLists();

    manager->playMediaItem(page->id());
    ASSERT_EQ(web.size(), 1);
    EXPECT_EQ(web.first(), (QList<QVariant> {page->id(), "https://example.org/a"}));
    EXPECT_EQ(page->status(), Media::StatusPlaying);
    EXPECT_EQ(clip->status(), Media::StatusReady) << "one item plays at a time";
    // Two items changed, the clip to ready and the page to playing, but the clients get both
    // changes in a single list.
    EXPECT_EQ(newLists(), 1);

    LogCapture log;
    // One request comes from the receiver's side and one from a client, and both must be turned
    // down with the same message, hence the count of two.
    manager->pauseMediaItem(page->id());
    command("stepForwardMedia", "c1", page->id());
    EXPECT_EQ(log.count("is not a video"), 2);
    EXPECT_TRUE(pause.isEmpty());
    EXPECT_TRUE(forward.isEmpty());
    EXPECT_EQ(page->status(), Media::StatusPlaying);

    // A document is not played at all.
    makeRandomFile(sources.filePath("notes.pdf"), 100);
    const MediaPtr document = addLocal(sources.filePath("notes.pdf"));
    ASSERT_TRUE(document);
    // Adding the document sent a list of its own; taking it out here leaves the count below to the
    // play request.
    newLists();
    manager->playMediaItem(document->id());
    EXPECT_EQ(document->status(), Media::StatusReady);
    EXPECT_EQ(page->status(), Media::StatusPlaying);
    EXPECT_EQ(newLists(), 0);
}

TEST_F(MediaPlaybackTest, UnderModerationClientsChangeNothingAndTheReceiverStillPlays)
{
    const MediaPtr clip = video();
    const MediaPtr page = link("https://example.org/b");
    ASSERT_TRUE(clip && page);
    // Started before moderation is switched on, so there is a playing item that a refused request
    // could wrongly stop.
    manager->playMediaItem(page->id());
    nuvel::SettingsManager::instance()->setModeratorMode(true);
    QSignalSpy rejected(manager.get(), &MediaManager::presentRequestRejected);
    QSignalSpy play(manager.get(), &MediaManager::playVideoItem);
    QSignalSpy pause(manager.get(), &MediaManager::pauseMedia);
    QSignalSpy stop(manager.get(), &MediaManager::stopMedia);
    QSignalSpy forward(manager.get(), &MediaManager::forwardMedia);
    QSignalSpy back(manager.get(), &MediaManager::backMedia);
    newLists();

    LogCapture log;
    for (const char* subject : {"playMedia", "pauseMedia", "stepForwardMedia", "stepBackMedia"})
        command(subject, "c1", clip->id());
    // Aimed at the page because that is what plays. Stopping the idle clip would be silent anyway
    // and would not show that the request was refused.
    command("stopMedia", "c1", page->id());
    // Four refusals from the loop and one for the stop, each reported with the client's uid.
    EXPECT_EQ(rejected.size(), 5);
    for (const QList<QVariant>& args : rejected)
        EXPECT_EQ(args.first(), "c1");
    EXPECT_TRUE(log.contains("Moderator mode is enabled. Request from uuid \"c1\" To present a Video rejected."))
        << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains("To present a Link rejected."));
    EXPECT_TRUE(play.isEmpty() && pause.isEmpty() && stop.isEmpty() && forward.isEmpty() && back.isEmpty());
    EXPECT_EQ(page->status(), Media::StatusPlaying) << "a refused play leaves the others alone";
    EXPECT_EQ(clip->status(), Media::StatusReady);
    EXPECT_EQ(newLists(), 0);

    // A direct call speaks for the receiver, so it passes under moderation and also ends the page
    // that c1 could not stop.
    manager->playMediaItem(clip->id());
    EXPECT_EQ(play.size(), 1);
    EXPECT_EQ(clip->status(), Media::StatusPlaying);
    EXPECT_EQ(page->status(), Media::StatusReady);
    EXPECT_EQ(rejected.size(), 5);

    // Still the receiver once the meeting has renamed its own session.
    local->setUid("receiver@example.org/room");
    // The manager's source is still "admin-receiver", but the local session now has another uid. A
    // check that simply compared the two would refuse this pause, as moderation is still on.
    manager->pauseMediaItem(clip->id());
    EXPECT_EQ(clip->status(), Media::StatusPaused);
    EXPECT_EQ(rejected.size(), 5);
}

TEST_F(MediaPlaybackTest, StoppingEverythingSettlesTheItemsBeforeTheSynchronousPlayerHears)
{
    const MediaPtr clip = video();
    ASSERT_TRUE(clip);
    newLists();
    QSignalSpy stopped(manager.get(), &MediaManager::mediaStopped);
    // With no item playing, the call must neither signal nor send a list.
    manager->stopPlayingAllMedia();
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_EQ(newLists(), 0) << "nothing played, nothing to tell";

    // A player that reports its state at once, in the signal's own call, and
    // the meeting's answer to a paused player.
    QObject player;
    QStringList heard;
    // Runs inside the manager's own signal. If the item still counted as playing at that moment,
    // the nested pause would mark it paused in the middle of the stop, so the manager has to
    // settle the status before it emits.
    const auto reportPause = [&](const QString& id) {
        heard << id;
        if (const MediaPtr playing = manager->playingMedia())
            manager->pauseMediaItem(playing->id());
    };
    QObject::connect(manager.get(), &MediaManager::mediaStopped, &player, reportPause);
    // On removal the handler also asks to pause the id that is just going away, which the manager
    // has to endure from within its own signal.
    QObject::connect(manager.get(), &MediaManager::mediaRemoved, &player, [&](const QString& id) {
        reportPause(id);
        manager->pauseMediaItem(id);
    });
    manager->playMediaItem(clip->id());
    newLists();
    manager->stopPlayingAllMedia();
    // One entry means the nested call did not set off a second stop. The single list below rules
    // out an extra one sent for a pause.
    EXPECT_EQ(heard, QStringList {clip->id()});
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(clip->status(), Media::StatusReady);
    EXPECT_EQ(newLists(), 1);

    manager->playMediaItem(clip->id());
    newLists();
    manager->removeMedia(QString(), clip->id());
    // One entry from the stop above and one from this removal. Both signals feed the same list, so
    // removing a playing item may announce itself through one of them, not both.
    EXPECT_EQ(heard.size(), 2);
}

TEST_F(MediaPlaybackTest, ThePlayersReportsSettleTheItem)
{
    const MediaPtr clip = video();
    ASSERT_TRUE(clip);
    manager->playMediaItem(clip->id());
    newLists();

    // The player reports the end by itself. The item becomes ready again and one list goes out;
    // the repeated report finds it settled and sends nothing.
    manager->mediaEnded(clip->id(), "admin-receiver");
    EXPECT_EQ(clip->status(), Media::StatusReady);
    EXPECT_EQ(newLists(), 1);
    manager->mediaEnded(clip->id(), "admin-receiver");
    EXPECT_EQ(newLists(), 0);

    // The receiver's own player: no notice, but the list.
    manager->cannotOpenFile(clip->id(), "admin-receiver");
    EXPECT_EQ(clip->status(), Media::StatusError);
    EXPECT_EQ(clip->error(), Media::WrongMedia);
    EXPECT_EQ(newLists(), 1);
    EXPECT_TRUE(sent("mediaError").isEmpty());
    // The reporter is a client this time, but the item is already in error, so there is neither a
    // notice nor a list.
    manager->cannotOpenFile(clip->id(), "c1");
    EXPECT_EQ(newLists(), 0) << "a second failure sends nothing";
    EXPECT_TRUE(sent("mediaError").isEmpty());

    // An unplayable item keeps its error when stopped; playing it only sends the list.
    QSignalSpy stop(manager.get(), &MediaManager::stopMedia);
    QSignalSpy play(manager.get(), &MediaManager::playVideoItem);
    manager->stopMediaItem(clip->id());
    EXPECT_TRUE(stop.isEmpty());
    EXPECT_EQ(clip->status(), Media::StatusError);
    manager->playMediaItem(clip->id());
    EXPECT_TRUE(play.isEmpty());
    EXPECT_EQ(clip->status(), Media::StatusError);
    // Covers both calls since the last count: the stop sent nothing, the play sent one list.
    EXPECT_EQ(newLists(), 1);

    // Needs a new item, because the first is already in error and a further failure on it is not
    // announced.
    const MediaPtr second = video("second.mp4");
    ASSERT_TRUE(second);
    manager->cannotOpenFile(second->id(), "c1");
    ASSERT_TRUE(waitFor([&] { return !sent("mediaError").isEmpty(); }));
    const QJsonObject notice = sent("mediaError").first();
    EXPECT_EQ(notice.value("to"), "c1");
    EXPECT_EQ(notice.value("from"), "admin-receiver");
    EXPECT_EQ(notice.value("mediaId"), second->id());
    EXPECT_EQ(notice.value("errorCode"), Media::WrongMedia);
}

TEST_F(MediaPlaybackTest, ADownloadSendsOnlyAStoredCopyInsideTheFolderToItsRequester)
{
    const MediaPtr clip = video();
    ASSERT_TRUE(clip);
    const QString stored = localFile(clip);
    // Shared by the checks below, so each looks for a text that its own step must produce, or
    // clears the capture first.
    LogCapture log;

    // With file sharing off nothing is sent, and the requester is logged.
    nuvel::SettingsManager::instance()->setFileSharing(false);
    command("downloadMedia", "c1", clip->id());
    // command() has already waited, so the request was handled while sharing was off.
    nuvel::SettingsManager::instance()->setFileSharing(true);
    EXPECT_TRUE(client->sent.isEmpty());
    EXPECT_TRUE(log.contains("requested by \"c1\"")) << log.messages().join('\n').toStdString();

    // Only clients with a channel of their own receive files.
    command("downloadMedia", "nobody", clip->id());
    EXPECT_TRUE(log.contains("[Media player] User with id \"nobody\" not found"));

    QSignalSpy requested(manager.get(), &MediaManager::downloadMediaRequestReceived);
    QSignalSpy visible(manager.get(), &MediaManager::visible);
    command("downloadMedia", "c1", clip->id());
    ASSERT_EQ(client->sent.size(), 1);
    EXPECT_EQ(client->sent.first().first, QUrl::fromLocalFile(stored));
    EXPECT_EQ(client->sent.first().second, clip->id());
    EXPECT_EQ(visible.size(), 1);
    EXPECT_EQ(visible.first(), (QList<QVariant> {"c1", true}));
    EXPECT_EQ(requested.size(), 1);
    EXPECT_EQ(manager->sendingFiles(), QStringList {clip->id()});
    const std::optional<SharedFile> record = manager->findSharedFile(clip->id());
    ASSERT_TRUE(record);
    // The size video() writes.
    EXPECT_EQ(record->size, 4096);
    EXPECT_EQ(record->openMode, int(QIODevice::ReadOnly));
    EXPECT_EQ(record->clientUid, "c1");
    EXPECT_TRUE(other->sent.isEmpty());

    // Another client's cancel leaves it running; its own stops it once.
    command("cancelDownload", "c2", clip->id());
    // The cancel has to match the requester as well as the file id, since several clients can
    // fetch the same item.
    EXPECT_TRUE(client->cancelled.isEmpty());
    command("cancelDownload", "c1", clip->id());
    command("cancelDownload", "c1", clip->id());
    // Two cancels by c1 reach the session as one, because the first already ended the transfer.
    EXPECT_EQ(client->cancelled, QList<QUuid> {QUuid(clip->id())});
    EXPECT_TRUE(manager->sendingFiles().isEmpty());

    // A stored copy replaced by a link to a file outside the folder is not sent.
    const QString outside = sources.filePath("secret.mp4");
    makeRandomFile(outside, 100);
    // The link takes the stored copy's exact path, which still lies inside the folder by name.
    // Only following it shows that the file is elsewhere.
    QFile::remove(stored);
    ASSERT_TRUE(QFile::link(outside, stored));
    // Earlier refusals named "c1" too and would satisfy the check below.
    log.clear();
    command("downloadMedia", "c1", clip->id());
    EXPECT_EQ(client->sent.size(), 1);
    // Unlike a copy that is gone, which the next step turns into an error, one that leads outside
    // is refused without touching the item.
    EXPECT_EQ(clip->status(), Media::StatusReady);
    EXPECT_TRUE(log.contains("\"c1\"")) << log.messages().join('\n').toStdString();

    // A copy that is gone marks the item and tells the requester, not everyone.
    QFile::remove(stored);
    command("downloadMedia", "c1", clip->id());
    EXPECT_EQ(client->sent.size(), 1);
    EXPECT_EQ(clip->status(), Media::StatusError);
    EXPECT_EQ(clip->error(), Media::WrongMedia);
    ASSERT_TRUE(waitFor([&] { return !sent("mediaError").isEmpty(); }));
    EXPECT_EQ(sent("mediaError").first().value("to"), "c1");
    EXPECT_EQ(sent("mediaError").first().value("errorCode"), Media::WrongMedia);

    // Links are not files.
    const MediaPtr page = link("https://example.org/c");
    command("downloadMedia", "c1", page->id());
    EXPECT_EQ(client->sent.size(), 1);
}

TEST_F(MediaPlaybackTest, ARemovedItemStopsBeingSentToEveryClient)
{
    const MediaPtr clip = video();
    const MediaPtr kept = video("kept.mp4");
    ASSERT_TRUE(clip && kept);
    command("downloadMedia", "c1", clip->id());
    command("downloadMedia", "c2", clip->id());
    // A second file for the same client, to show that the removal ends only the transfers of the
    // removed item.
    command("downloadMedia", "c1", kept->id());
    ASSERT_EQ(client->sent.size(), 2);
    ASSERT_EQ(other->sent.size(), 1);

    manager->removeMedia(QString(), clip->id());
    EXPECT_EQ(client->cancelled, QList<QUuid> {QUuid(clip->id())});
    EXPECT_EQ(other->cancelled, QList<QUuid> {QUuid(clip->id())});
    // Both transfers of the clip shared its id, and both must be gone for the list to hold just
    // the other file.
    EXPECT_EQ(manager->sendingFiles(), QStringList {kept->id()});
    // The sessions' own reports of the cancel change nothing more.
    Q_EMIT client->sendFileCanceled(QUuid(clip->id()));
    Q_EMIT other->sendFileCanceled(QUuid(clip->id()));
    EXPECT_EQ(manager->sendingFiles(), QStringList {kept->id()});
}

TEST_F(MediaPlaybackTest, AnItemRetypedAgainstWhatItHoldsIsNotPlayed)
{
    const MediaPtr playing = video("playing.mp4");
    const MediaPtr clip = video();
    const MediaPtr page = link("https://example.org/d");
    ASSERT_TRUE(playing && clip && page);
    // A refused play must leave this one running, so the kind of an item has to be checked before
    // the playing one is stopped.
    manager->playMediaItem(playing->id());
    ASSERT_EQ(playing->status(), Media::StatusPlaying);
    QSignalSpy web(manager.get(), &MediaManager::playWebItem);
    QSignalSpy videos(manager.get(), &MediaManager::playVideoItem);
    struct Case
    {
        const char* name;
        MediaPtr item;
        int type;
    } const cases[] = {
        {"a stored file retyped as a link", clip, Media::TypeWeb},
        {"a link retyped as a video", page, Media::TypeVideo},
    };
    MediaListModel* model = manager->files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes only the stored type through the model's role. The object stays what it was, a
        // file or a link, so type and content now disagree.
        ASSERT_TRUE(model->setData(model->index(model->items().indexOf(c.item)), c.type, MediaListModel::TypeRole));
        // Discards any list sent because of the change of type.
        newLists();
        LogCapture log;
        manager->playMediaItem(c.item->id());
        EXPECT_EQ(c.item->status(), Media::StatusReady);
        EXPECT_EQ(playing->status(), Media::StatusPlaying) << "a refused play changes no item";
        EXPECT_EQ(newLists(), 0);
        EXPECT_TRUE(log.contains("does not hold what its type says")) << log.messages().join('\n').toStdString();
    }
    EXPECT_TRUE(web.isEmpty());
    EXPECT_TRUE(videos.isEmpty());
}

TEST_F(MediaPlaybackTest, AClientReceivesABoundedNumberOfFilesAtOnce)
{
    QList<MediaPtr> clips;
    // Up to and including the limit, which makes one clip more than a client may receive at once.
    for (int i = 0; i <= MediaManager::kMaxDownloadsPerClient; ++i) {
        clips << video(QStringLiteral("clip%1.mp4").arg(i));
        ASSERT_TRUE(clips.last());
    }
    LogCapture log;
    for (const MediaPtr& clip : qAsConst(clips))
        command("downloadMedia", "c1", clip->id());
    // The same file twice at once would share one transfer id.
    command("downloadMedia", "c1", clips.first()->id());
    // With a limit of N there were N + 2 requests: N are sent, the next exceeds the limit, and the
    // repeated first file is reported as already being sent. That check must come before the
    // limit, or there would be two refusals of the first kind.
    EXPECT_EQ(client->sent.size(), MediaManager::kMaxDownloadsPerClient);
    EXPECT_EQ(log.count("files: refusing further downloads"), 1);
    EXPECT_EQ(log.count("is already being sent to"), 1);

    // Another client has places of its own; an ended transfer frees one.
    command("downloadMedia", "c2", clips.last()->id());
    EXPECT_EQ(other->sent.size(), 1);
    // The recording client never finishes by itself, so the test reports the end of the first
    // file. The clip refused earlier then takes the free place.
    Q_EMIT client->sendFileCompleted(QUuid(clips.first()->id()));
    command("downloadMedia", "c1", clips.last()->id());
    EXPECT_EQ(client->sent.size(), MediaManager::kMaxDownloadsPerClient + 1);

    // A leaving client's transfers are cancelled with it.
    manager->cancelPendingActions("c1");
    // N + 1 files were sent to this client and one of them was completed, which leaves N to
    // cancel.
    EXPECT_EQ(client->cancelled.size(), MediaManager::kMaxDownloadsPerClient);
    // The last clip was going to both clients. It stays listed because c2's transfer goes on.
    EXPECT_EQ(manager->sendingFiles(), QStringList {clips.last()->id()});
}

TEST_F(MediaPlaybackTest, AnUploadsBytesAreExpectedOnlyFromItsOwner)
{
    const QString id = uuid();
    // The message comes from c1 while the item names c2 as its owner.
    ASSERT_EQ(clientAdds("r1", "c1", file(id, 100, "c2")).value("subject"), "mediaAdded");
    EXPECT_TRUE(manager->isUploadingFrom(id, "c1"));
    EXPECT_FALSE(manager->isUploadingFrom(id, "c2")) << "the id the item claims does not count";
    EXPECT_FALSE(manager->isUploadingFrom(id, ""));
    EXPECT_FALSE(manager->isUploadingFrom(uuid(), "c1"));
    manager->cancelPendingActions("c1");
    // Once the client's pending upload is dropped, bytes for its id are not expected from it
    // either.
    EXPECT_FALSE(manager->isUploadingFrom(id, "c1"));
}

} // namespace

// Registered by the initialiser before main, so that the media folder exists when the first test's
// SetUp hands its path to the manager.
int registerEnvironment = (::testing::AddGlobalTestEnvironment(new MediaFolderEnvironment), 0);

#include "mediaplayback_test.moc"
