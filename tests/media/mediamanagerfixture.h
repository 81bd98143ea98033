#pragma once
// The media manager with the real signalling thread (a recording messenger),
// real files and, inside the netns rig's mount namespace, a media folder on a
// tmpfs of fixed size whose free space is read independently with statvfs.
// A test program registers MediaFolderEnvironment once.
#include "media/mediamanager.h"

#include "app/core/appenvironment.h"
#include "app/core/logger.h"
#include "app/core/settingsmanager.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "signaling/signalinginterfaceprivate.h"

#include "mediatesttools.h"
#include "testmessenger.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace nuvel::media;
using nuvel::SignalingInterfacePrivate;

inline constexpr qint64 kMiB = 1048576;

// The program's folders under a private root; the media folder is a tmpfs of
// 1 GiB when the test runs in its own mount namespace.
class MediaFolderEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath("data")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("home")));
        qputenv("LUMARO_SETTINGS_DIR", QFile::encodeName(root.filePath("settings")));
        QDir().mkpath(root.filePath("data"));
        QDir().mkpath(root.filePath("settings"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumaro Cast"));
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvel Technologies Ltd"));
        nuvel::AppEnvironment::instance()->setupLogging();
        nuvel::Logger::uninstall();
        media = QFileInfo(nuvel::AppEnvironment::instance()->mediaFolder().absolutePath()).canonicalFilePath();
        ASSERT_FALSE(media.isEmpty());
        if (!qEnvironmentVariableIsEmpty("LUMARO_NETNS")) {
            runTool("mount", {"-t", "tmpfs", "-o", "size=1g", "tmpfs", media});
            tmpfs = true;
        }
    }
    void TearDown() override
    {
        if (tmpfs)
            runTool("umount", {media});
    }

    static inline QTemporaryDir root;
    static inline QString media;
    static inline bool tmpfs = false;
};

// Free bytes of the folder's volume as statvfs reports them to an unprivileged writer.
inline qint64 bytesAvailable(const QString& folder)
{
    const QByteArray out = runTool("/usr/bin/python3",
                                   {"-c", "import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize)",
                                    folder});
    return out.trimmed().toLongLong();
}

class MediaManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
        nuvel::SettingsManager::instance()->setLobbyMode(false);
        nuvel::SettingsManager::instance()->setFileSharing(true);
        sessions = std::make_unique<nuvel::SessionsModel>();
        manager = std::make_unique<MediaManager>(sessions.get());
        manager->setPath(MediaFolderEnvironment::media);
        manager->setSource("admin-receiver");
        manager->setSourceName("Room");
        manager->clean();
        // Attached once a list message reaches the messenger.
        ASSERT_TRUE(waitFor([&] {
            manager->sendMediaListToAll();
            QCoreApplication::processEvents();
            return messenger() && !messenger()->sentMessages().isEmpty();
        }));
        QTest::qWait(100);
        baseline = messenger()->sentMessages().size();
    }

    void TearDown() override
    {
        manager.reset();
        sessions.reset();
        SignalingInterfacePrivate::shutdown();
        SignalingInterfacePrivate::setMessengerFactory({});
        nuvel::SettingsManager::instance()->setLobbyMode(false);
        nuvel::SettingsManager::instance()->setFileSharing(true);
    }

    static TestMessenger* messenger()
    {
        SignalingInterfacePrivate* thread = SignalingInterfacePrivate::instance();
        return thread ? qobject_cast<TestMessenger*>(thread->messenger()) : nullptr;
    }

    // Messages sent since the test began, of one subject.
    QList<QJsonObject> sent(const QString& subject) const
    {
        QList<QJsonObject> found;
        const QList<QJsonValue> all = messenger()->sentMessages();
        for (int i = baseline; i < all.size(); ++i) {
            const QJsonObject message = all.at(i).toObject();
            if (message.value("subject") == subject)
                found << message;
        }
        return found;
    }

    // The notice answering request id, once it has been sent.
    QJsonObject answerTo(const QString& requestId)
    {
        QJsonObject answer;
        waitFor([&] {
            for (const QString& subject : {QStringLiteral("mediaAdded"), QStringLiteral("mediaError")}) {
                for (const QJsonObject& message : sent(subject)) {
                    if (message.value("id") == requestId) {
                        answer = message;
                        return true;
                    }
                }
            }
            return false;
        }, 15000);
        return answer;
    }

    // A client's addMedia through the signalling thread; returns its notice.
    QJsonObject clientAdds(const QString& requestId, const QString& from, const QJsonObject& media)
    {
        messenger()->inject(QJsonObject {{"subject", "addMedia"}, {"id", requestId}, {"from", from},
                                         {"to", "admin-receiver"}, {"media", media}});
        return answerTo(requestId);
    }
    void inject(const QJsonObject& message) { messenger()->inject(message); }

    static QJsonObject file(const QString& id, qint64 size, const QString& ownerId = "c1")
    {
        return {{"id", id}, {"type", Media::TypePDF}, {"name", "doc.pdf"}, {"owner", "Ann"}, {"ownerId", ownerId},
                {"fileSize", double(size)}};
    }
    static QJsonObject link(const QString& id, const QString& url)
    {
        return {{"id", id}, {"type", Media::TypeWeb}, {"name", url}, {"url", url}, {"owner", "Ann"}, {"ownerId", "c1"}};
    }
    static QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    QStringList mediaFiles() const { return QDir(MediaFolderEnvironment::media).entryList(QDir::Files); }

    // The local add of path, run until it is listed or refused.
    MediaPtr addLocal(const QString& path, QList<uint>* progress = nullptr)
    {
        QSignalSpy added(manager.get(), &MediaManager::mediaAdded);
        QSignalSpy reported(manager.get(), &MediaManager::progress);
        manager->addMedia(QUrl::fromLocalFile(path));
        if (!waitFor([&] { return !added.isEmpty(); }, 60000))
            return {};
        if (progress) {
            for (const QList<QVariant>& args : reported)
                *progress << args.at(2).toUInt();
        }
        return added.first().first().value<Media*>();
    }

    std::unique_ptr<nuvel::SessionsModel> sessions;
    std::unique_ptr<MediaManager> manager;
    QTemporaryDir sources;
    int baseline = 0;
};
