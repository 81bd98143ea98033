// The program's two resource bundles as the program holds them.
#include "testtools.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJSEngine>
#include <QSet>
#include <QTemporaryDir>

namespace {

// The image file names, typed from the image table in AssetNames.js, which the
// Quick tests and the asset sheet read too.
QStringList assetNames()
{
    QFile file(QStringLiteral(LUMARO_SOURCE_DIR "/tests/qml/shared/AssetNames.js"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QStringLiteral(".pragma library"));
    QJSEngine js;
    js.evaluate(text);
    return js.globalObject().property(QStringLiteral("files")).toVariant().toStringList();
}

// Copies a resource out, for the outside tools.
QString extracted(const QTemporaryDir& dir, const QString& resource)
{
    // Only the last part of the resource path is kept, so resources of one name would overwrite
    // each other in the same folder.
    const QString path = dir.filePath(QFileInfo(resource).fileName());
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(testing_tools::readFile(resource));
    // `out` closes as the function returns, so the bytes are on disk before the caller hands the
    // path to a tool.
    return path;
}

// Lightest first: the font test below relies on this order when it expects rising weights.
const QStringList kWeights = {"Light", "Regular", "SemiBold", "Bold", "ExtraBold"};

TEST(QmlResources, TheProgramHoldsItsFilesAndEveryBrandSeesTheSameDrawings)
{
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/qml/main.qml")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/qml/qmldir")));
    const QStringList names = assetNames();
    // Also catches a table that did not evaluate: an empty list would pass the loop below without
    // checking one image.
    EXPECT_EQ(names.size(), 172);
    for (const QString& name : names) {
        const QByteArray drawing = testing_tools::readFile(QStringLiteral(":/assets/lumaro/") + name);
        // An image that is empty in every folder would still compare equal across the brands.
        EXPECT_FALSE(drawing.isEmpty()) << name.toStdString();
        for (const char* brand : {"vanilla", "kelm", "tarvo"})
            EXPECT_EQ(testing_tools::readFile(QStringLiteral(":/assets/%1/").arg(QLatin1String(brand)) + name), drawing)
                << brand << "/" << name.toStdString();
    }
    // Nothing beyond the table: the folders hold exactly its files.
    QSet<QString> held;
    for (QDirIterator it(QStringLiteral(":/assets/lumaro")); it.hasNext();)
        held.insert(QFileInfo(it.next()).fileName());
    EXPECT_EQ(held, QSet<QString>(names.begin(), names.end()));
    for (const QString& weight : kWeights)
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/fonts/Muli-%1.ttf").arg(weight))) << weight.toStdString();
}

TEST(QmlResources, NoKeyOrCertificateIsCompiledIn)
{
    int files = 0;
    for (QDirIterator it(QStringLiteral(":/"), QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        ++files;
        EXPECT_FALSE(path.endsWith(QLatin1String(".pem"), Qt::CaseInsensitive)) << path.toStdString();
        EXPECT_FALSE(path.endsWith(QLatin1String(".key"), Qt::CaseInsensitive)) << path.toStdString();
    }
    // The image folder alone accounts for 172 entries, so a higher count shows that the walk went
    // down into the folders; the checks above would pass on an empty walk.
    EXPECT_GT(files, 172);
}

TEST(QmlResources, TheBackgroundAndTheIconHaveTheirSizes)
{
    QTemporaryDir dir;
    const QByteArray background = testing_tools::runTool(
        QStringLiteral("/usr/bin/identify"),
        {QStringLiteral("-format"), QStringLiteral("%m %wx%h\n"), extracted(dir, QStringLiteral(":/assets/lumaro/background.png"))});
    EXPECT_EQ(background, "PNG 1920x1080\n");
    // An icon file holds several pictures and identify applies the format to each, giving one line
    // such as "16 32 256 ".
    const QByteArray icon = testing_tools::runTool(
        QStringLiteral("/usr/bin/identify"),
        {QStringLiteral("-format"), QStringLiteral("%w "), extracted(dir, QStringLiteral(":/assets/lumaro/app.ico"))});
    QList<int> sizes;
    // Without the trim, the blank at the end would give an empty field, read as 0 and sorted
    // first. No output at all still splits into one empty field, so the check for 16 fails on 0.
    for (const QByteArray& size : icon.trimmed().split(' '))
        sizes << size.toInt();
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes.value(0), 16) << icon.toStdString();
    EXPECT_EQ(sizes.value(sizes.size() - 1), 256) << icon.toStdString();
    EXPECT_GE(sizes.size(), 5) << icon.toStdString();
}

TEST(QmlResources, EachFontIsAFamilyOfItsOwnWithARisingWeight)
{
    QTemporaryDir dir;
    // Below any real weight, so the first font passes whatever its value.
    int previous = -1;
    QSet<QByteArray> families;
    for (const QString& weight : kWeights) {
        const QString path = extracted(dir, QStringLiteral(":/fonts/Muli-%1.ttf").arg(weight));
        const QByteArray scan = testing_tools::runTool(
            QStringLiteral("fc-scan"), {QStringLiteral("--format"), QStringLiteral("%{family}|%{weight}"), path});
        const QList<QByteArray> fields = scan.split('|');
        // Stops the test here, since the at() calls below need both fields.
        ASSERT_EQ(fields.size(), 2) << scan.toStdString();
        // The weight is part of the family name, as in "Mulish SemiBold", so QML picks a weight by
        // family alone. The files themselves are named Muli.
        EXPECT_EQ(fields.at(0), "Mulish " + weight.toLatin1());
        families.insert(fields.at(0));
        const int value = fields.at(1).toInt();
        // On fontconfig's scale Light is 50, Regular 80, SemiBold 180, Bold 200 and ExtraBold 205.
        EXPECT_GT(value, previous) << weight.toStdString();
        previous = value;
    }
    EXPECT_EQ(families.size(), kWeights.size());
}

} // namespace
