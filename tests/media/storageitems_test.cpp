// The removable volumes of the file browser: which mount points count, and
// real tmpfs volumes mounted in the test's own mount namespace.
#include "media/storageitemscontroller.h"

#include "mediatesttools.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>

using nuvel::StorageItemInfo;
using nuvel::StorageItemsController;
using nuvel::StorageItemsListModel;

namespace {

// Tests the removable-volume list at three levels: the rule that turns a mount point into a name,
// the list model that holds the entries, and the controller that fills that model from the mounts
// of the running system. The first two levels need nothing but values in memory. The last one goes
// through a fixture that mounts tmpfs volumes, and it is skipped when LUMARO_NETNS is unset.
TEST(StorageItems, OnlyVolumesInsideTheUsersFoldersCount)
{
    struct Case
    {
        const char* root;
        const char* name; // null: not listed
    };
    // The name is what remains below /media/ann/ or /run/media/ann/ with its slashes dropped, so
    // /media/ann/usb/disk1 gives "usbdisk1". The user must match a whole path component (annex
    // fails), case counts (/Media fails), and the match starts at the root
    // (/home/ann/media/ann/KEY fails).
    const Case cases[] = {
        {"/media/ann/USBKEY", "USBKEY"},
        {"/run/media/ann/CARD", "CARD"},
        {"/media/ann/usb/disk1", "usbdisk1"},
        {"/media/ann/x", "x"},
        {"/media/ann", nullptr},
        {"/media/ann/", nullptr},
        {"/media/annex/KEY", nullptr},
        {"/media/bob/KEY", nullptr},
        {"/run/media/bob/KEY", nullptr},
        {"/Media/ann/KEY", nullptr},
        {"/mnt/media_rw/1A2B-3C4D", nullptr},
        {"/storage/1A2B-3C4D", nullptr},
        {"/", nullptr},
        {"/home/ann/media/ann/KEY", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<QString> name = StorageItemsController::volumeName(c.root, "ann");
        if (c.name)
            EXPECT_EQ(name.value_or("<none>"), c.name) << c.root;
        else
            EXPECT_FALSE(name) << c.root << " listed as " << name->toStdString();
    }
    // An empty user matches nothing, not even a mount point directly below /media.
    EXPECT_FALSE(StorageItemsController::volumeName("/media/KEY", ""));
}

TEST(StorageItems, TheModelOwnsItsEntriesAndReportsEveryEdit)
{
    StorageItemsListModel model;
    // Checks the model's signals against its contents during the edits below; in Fatal mode the
    // first inconsistency ends the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto* entry = new StorageItemInfo;
    entry->setDisplayName("KEY");
    entry->setRootPath("file:///media/ann/KEY");
    model.append(entry);
    EXPECT_EQ(model.data(model.index(0), StorageItemsListModel::NameRole), "KEY");
    EXPECT_EQ(model.data(model.index(0), StorageItemsListModel::PathRole), "file:///media/ann/KEY");
    // The model has one row, so index(1) is invalid and must yield an invalid variant.
    EXPECT_FALSE(model.data(model.index(1), StorageItemsListModel::NameRole).isValid());
    // 258 is Qt::UserRole + 2, pinned here as a number.
    EXPECT_EQ(model.roleNames().value(258), "name");

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy name(entry, &StorageItemInfo::displayNameChanged);
    EXPECT_TRUE(model.setData(model.index(0), "KEY", StorageItemsListModel::NameRole));
    EXPECT_TRUE(model.setData(model.index(0), "STICK", StorageItemsListModel::NameRole));
    EXPECT_TRUE(model.setData(model.index(0), "x", Qt::DisplayRole));
    EXPECT_FALSE(model.setData(model.index(3), "x", StorageItemsListModel::NameRole));
    // Of the three accepted edits only KEY to STICK alters the name. dataChanged still comes three
    // times, also for the unchanged KEY and for DisplayRole.
    EXPECT_EQ(name.size(), 1);
    EXPECT_EQ(changed.size(), 3);

    // append() handed the entry to the model, so the raw pointer dangles after clear(); the
    // QPointer turns null instead and proves the deletion.
    QPointer<StorageItemInfo> guard(entry);
    model.clear();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(model.rowCount(), 0);
}

// Mounts tmpfs volumes the way the desktop's disk service does, inside the
// mount namespace of the netns rig, so the machine's own mounts are untouched.
class MountedVolumes : public ::testing::Test
{
protected:
    static void mountTmpfs(const QString& where)
    {
        // The tmpfs just mounted on /media or /run is empty, so the folders for the next mount
        // must be created first.
        ASSERT_TRUE(QDir().mkpath(where)) << where.toStdString();
        runTool("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", where});
    }
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("LUMARO_NETNS"))
            GTEST_SKIP() << "needs the netns rig's mount namespace";
        user = StorageItemsController::currentUser();
        ASSERT_FALSE(user.isEmpty());
        // Private roots first, so nothing is created on the machine's own folders.
        mountTmpfs("/media");
        mountTmpfs("/run");
        // Parents are mounted before children, because a later mount on a parent would hide them.
        // This one is the user's folder itself, which must not be listed.
        mountTmpfs("/media/" + user);
        mountTmpfs("/media/" + user + "/USBKEY");
        mountTmpfs("/run/media/" + user + "/CARD");
        mountTmpfs("/media/someone-else/OTHER");
    }
    QString user;
};

TEST_F(MountedVolumes, ListsTheUsersRemovableVolumesOnly)
{
    StorageItemsController controller;
    StorageItemsListModel* model = controller.storageItems();
    controller.updateModel();
    QStringList listed;
    for (int row = 0; row < model->rowCount(); ++row)
        listed << model->data(model->index(row), StorageItemsListModel::NameRole).toString() + " "
                + model->data(model->index(row), StorageItemsListModel::PathRole).toString();
    // Sorting keeps the comparison independent of the order in which the mounts are reported.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"CARD file:///run/media/" + user + "/CARD",
                                   "USBKEY file:///media/" + user + "/USBKEY"}));

    // A second update replaces the list.
    controller.updateModel();
    EXPECT_EQ(model->rowCount(), 2);
}

} // namespace
