// The small rules of board input and files: touch slots, the writers'
// suffixes and the known folders.
#include "logcapture.h"
#include "whiteboard/boardfiles.h"
#include "whiteboard/touchslots.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// 257 is 0x101, so its low byte is 1, the same as the first id. A table that kept ids in one byte
// would give both touches one slot, and lifting one finger would end the other's stroke.
TEST(TouchSlots, IdsDifferingAboveTheLowByteStayApart)
{
    TouchSlots slots;
    const auto a = slots.press(1);
    const auto b = slots.press(257);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(slots.find(257), b);
    EXPECT_EQ(slots.press(1), a) << "a repeated press keeps its slot";
    EXPECT_EQ(slots.release(1), a);
    // Once released, the id is unknown: find gives an empty result, and a second release reports
    // nothing instead of freeing a slot twice.
    EXPECT_FALSE(slots.find(1));
    EXPECT_FALSE(slots.release(1));
    EXPECT_EQ(slots.press(70000), a) << "a freed slot is handed out again";
}

// The log is counted by a piece of its text, so the case depends on that wording as well as on the
// slots.
TEST(TouchSlots, FullTableRefusesAndLogsOnceUntilASlotFrees)
{
    LogCapture log;
    TouchSlots slots;
    for (int id = 0; id < TouchSlots::kSlots; ++id)
        ASSERT_TRUE(slots.press(id * 1000));
    for (int id = 0; id < TouchSlots::kSlots; ++id)
        EXPECT_NE(*slots.find(id * 1000), 255) << "255 means no touch to the move tool";
    // Two refusals in a row leave one log line, so a hand resting on a full board does not flood
    // the log.
    EXPECT_FALSE(slots.press(-1));
    EXPECT_FALSE(slots.press(-2));
    EXPECT_EQ(log.count("touch slots are held"), 1);
    // Id 0 was the first one pressed, so this frees exactly one slot. The next press of -1 takes
    // it, which shows that negative ids are accepted and that only the full table refused them
    // before. The table is then full again, and refusing -3 logs a second time.
    slots.release(0);
    EXPECT_TRUE(slots.press(-1));
    EXPECT_FALSE(slots.press(-3));
    EXPECT_EQ(log.count("touch slots are held"), 2);
    slots.clear();
    EXPECT_EQ(slots.held(), 0);
}

// The PDF and PNG rules know their suffix in all lower or all upper case, so a mixed ".Pdf" gets
// another ".pdf". The snapshot rule takes any case and leaves ".pNg" alone.
TEST(BoardFiles, SuffixTable)
{
    struct Case
    {
        QString (*rule)(const QString&);
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {boardfiles::pdfPath, "/o/board", "/o/board.pdf"},
        {boardfiles::pdfPath, "/o/board.pdf", "/o/board.pdf"},
        {boardfiles::pdfPath, "/o/board.PDF", "/o/board.PDF"},
        {boardfiles::pdfPath, "/o/board.Pdf", "/o/board.Pdf.pdf"},
        {boardfiles::pngPath, "/o/img", "/o/img.png"},
        {boardfiles::pngPath, "/o/img.png", "/o/img.png"},
        {boardfiles::pngPath, "/o/img.PNG", "/o/img.PNG"},
        {boardfiles::pngPath, "/o/img.Png", "/o/img.Png.png"},
        {boardfiles::snapshotPath, "/x/snap", "/x/snap.png"},
        {boardfiles::snapshotPath, "/x/snap.PNG", "/x/snap.PNG"},
        {boardfiles::snapshotPath, "/x/snap.pNg", "/x/snap.pNg"},
        {boardfiles::snapshotPath, "/x/snap.jpg", "/x/snap.jpg.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rule(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(BoardFiles, KnownFoldersAreTheWritableStandardLocations)
{
    LogCapture log;
    for (int location : {0, 1, 4, 5, 6, 7, 8, 14, 17}) {
        const QStringList found = boardfiles::knownFolderLocations(location);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first(), QStandardPaths::writableLocation(QStandardPaths::StandardLocation(location)))
            << location;
    }
    EXPECT_EQ(log.count("StandarLocationToKnownFolderID not implemented!!!!"), 0);
    // An unsupported location still gives a list of one entry, an empty string, so callers that
    // take the first entry have one. Each of the two lookups logs once.
    EXPECT_EQ(boardfiles::knownFolderLocations(2), QStringList{QString()});
    EXPECT_EQ(boardfiles::knownFolderLocation(9), QString());
    EXPECT_EQ(log.count("StandarLocationToKnownFolderID not implemented!!!!"), 2);
}

} // namespace
