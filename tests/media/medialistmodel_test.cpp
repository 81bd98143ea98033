// The media list and its filter, checked by Qt's own model tester through
// every structural change, and the roles each kind of item answers.
#include "media/filterproxymodel.h"
#include "media/medialistmodel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>

using namespace nuvel::media;

namespace {

MediaPtr item(int type, const QString& id)
{
    MediaPtr media;
    if (type == Media::TypeWeb || type == Media::TypeWebVideo)
        media = new WebMedia(id, QStringLiteral("https://a.invalid/") + id, "owner", "o1", Media::StatusReady);
    else
        media = new FileMedia(id, 10, "owner", "o1", type, Media::StatusReady);
    media->setType(type);
    media->setId(id);
    return media;
}

TEST(MediaListModel, PassesTheModelTesterThroughAppendRemoveAndClear)
{
    MediaListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy count(&model, &MediaListModel::countChanged);
    const MediaPtr a = item(Media::TypePDF, "a");
    const MediaPtr b = item(Media::TypeWeb, "b");
    const MediaPtr c = item(Media::TypeVideo, "c");
    model.append(a);
    model.append(b);
    model.append(c);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(a->parent(), &model);
    EXPECT_EQ(model.findById("b"), b);
    EXPECT_TRUE(model.contains(c));

    model.remove(b);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(model.contains(b));
    EXPECT_TRUE(b) << "removing drops only the handle";
    const int before = count.size();
    model.remove(b);
    model.removeAt(7);
    EXPECT_EQ(count.size(), before) << "nothing to remove, nothing signalled";

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clear();
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(a && c && a->parent() == &model);
    model.clear();
    EXPECT_EQ(reset.size(), 1) << "an empty list is not reset again";
}

TEST(MediaListModel, RolesFollowTheKindOfItem)
{
    MediaListModel model;
    model.append(item(Media::TypePDF, "file"));
    model.append(item(Media::TypeWebVideo, "link"));
    const QModelIndex file = model.index(0);
    const QModelIndex link = model.index(1);
    qobject_cast<FileMedia*>(model.findById("file").data())->setLocalUrl("file:///m/file.pdf");

    EXPECT_EQ(model.data(file, MediaListModel::LocalUrlRole), "file:///m/file.pdf");
    EXPECT_EQ(model.data(file, MediaListModel::FilesizeRole), 10u);
    EXPECT_FALSE(model.data(file, MediaListModel::UrlRole).isValid());
    EXPECT_EQ(model.data(link, MediaListModel::UrlRole), "https://a.invalid/link");
    EXPECT_FALSE(model.data(link, MediaListModel::FilesizeRole).isValid());
    EXPECT_FALSE(model.data(link, MediaListModel::LocalUrlRole).isValid());
    EXPECT_EQ(model.data(link, MediaListModel::TypeRole), 8);
    EXPECT_FALSE(model.data(model.index(2), MediaListModel::IdRole).isValid());
    EXPECT_FALSE(model.data(file, Qt::DisplayRole).isValid());
    EXPECT_EQ(model.roleNames().value(MediaListModel::UrlRole), "url");
    EXPECT_EQ(MediaListModel::UrlRole, 269);

    // setData: every valid row reports its role, also when nothing changes.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy status(model.findById("file").data(), &Media::statusChanged);
    EXPECT_TRUE(model.setData(file, Media::StatusReady, MediaListModel::StatusRole));
    EXPECT_TRUE(model.setData(file, "x", MediaListModel::UrlRole));
    EXPECT_FALSE(model.setData(model.index(5), 1, MediaListModel::StatusRole));
    EXPECT_EQ(status.size(), 0);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(1).at(2).value<QVector<int>>(), QVector<int>{MediaListModel::UrlRole});

    // An item's own change reaches the view as its row with one role.
    changed.clear();
    model.findById("link")->setCanceling(true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{MediaListModel::IsCancelingRole});

    // A destroyed item's row answers nothing.
    delete model.findById("link").data();
    EXPECT_FALSE(model.data(link, MediaListModel::IdRole).isValid());
}

TEST(FilterProxyModel, ShowsOnlyTheChosenKinds)
{
    MediaListModel model;
    FilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterRole(MediaListModel::TypeRole);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy numItems(&proxy, &FilterProxyModel::numItemsChanged);
    const int types[] = {Media::TypeVideo, Media::TypeWeb, Media::TypeWebVideo, Media::TypeDocument};
    for (int type : types)
        model.append(item(type, QString::number(type)));
    EXPECT_EQ(numItems.size(), 4) << "each insertion re-runs the filter";
    EXPECT_EQ(proxy.rowCount(), 0) << "no kinds chosen, nothing shown";

    proxy.setFilterMediaType({Media::TypeVideo, Media::TypeWebVideo});
    EXPECT_EQ(proxy.rowCount(), 2);
    EXPECT_EQ(proxy.property("numItems").toInt(), 2);
    EXPECT_EQ(proxy.data(proxy.index(1, 0), MediaListModel::IdRole), "8");

    model.remove(model.findById("1"));
    EXPECT_EQ(proxy.rowCount(), 1);
    model.clear();
    EXPECT_EQ(proxy.rowCount(), 0);
}

} // namespace
