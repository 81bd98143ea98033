// Where a client's point lands, which keysym a key is, how wheel units and
// UTF-16 units are collected.
#include "app/system/remoteinputpolicy.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <climits>

using namespace nuvel::RemoteInputPolicy;

TEST(RemoteInputPolicyTest, PointsAreMappedOnlyWithBothSizesAndClampedToTheDisplay)
{
    const QSize display(1920, 1080);
    struct Case
    {
        QPoint point;
        QSize scaled;
        QSize screen;
        std::optional<QPoint> expected;
    };
    // In the first case both axes scale by two, since 1920 / 960 and 1080 / 540 are 2, so (100,
    // 51) becomes (200, 102). Clamping stops at the size minus one, hence 1919 and 1079. With a
    // 1x1 scaled size, INT_MAX times 1920 no longer fits an int, so the mapping has to survive
    // that before it clamps. A zero or negative component in either size gives no point at all.
    const Case cases[] = {
        {{100, 51}, {960, 540}, {1920, 1080}, QPoint(200, 102)},
        {{5000, 5000}, {960, 540}, {1920, 1080}, QPoint(1919, 1079)},
        {{-5, -5}, {960, 540}, {1920, 1080}, QPoint(0, 0)},
        {{100, 51}, {1920, 1080}, {1920, 1080}, QPoint(100, 51)},
        {{INT_MAX, INT_MIN}, {1, 1}, {1920, 1080}, QPoint(1919, 0)},
        {{100, 51}, {-1, -1}, {-1, -1}, std::nullopt},
        {{100, 51}, {960, 540}, {-1, -1}, std::nullopt},
        {{100, 51}, {0, 540}, {1920, 1080}, std::nullopt},
        {{100, 51}, {960, 540}, {1920, 0}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapPointer(c.point, c.scaled, c.screen, display), c.expected) << c.point.x() << "," << c.point.y();
}

TEST(RemoteInputPolicyTest, QtKeysOfTheTableHaveKeysymsAndOthersNone)
{
    struct Case
    {
        unsigned int key;
        unsigned long keysym;
    };
    // Letters are known by their upper-case code and give the lower-case keysym, so 'A' yields
    // XK_a while 'a' yields 0. The code just past the one for F24 has no keysym either.
    const Case cases[] = {
        {0x01000000, XK_Escape}, {0x01000005, XK_Return}, {0x01000017, XK_Next},   {0x01000021, XK_Control_L},
        {0x01000034, XK_F5},     {0x01000047, XK_F24},    {'0', XK_0},             {'A', XK_a},
        {'Z', XK_z},             {'a', 0},                {0x01000022, 0},         {0x01001103, 0},
        {0x01000048, 0},         {'!', 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keysymForQtKey(c.key), c.keysym) << std::hex << c.key;

    EXPECT_EQ(keysymForCharacter(U'a'), static_cast<unsigned long>(XK_a));
    EXPECT_EQ(keysymForCharacter(U'\u00e9'), static_cast<unsigned long>(XK_eacute));
    // Beyond Latin-1 the keysym is 0x01000000 plus the code point, so 0x20ac becomes 0x010020ac.
    EXPECT_EQ(keysymForCharacter(U'\u20ac'), 0x010020acUL);
    EXPECT_EQ(keysymForCharacter(U'\U0001f600'), 0x0101f600UL);
    EXPECT_EQ(keysymForCharacter(U'\r'), static_cast<unsigned long>(XK_Return));
    EXPECT_EQ(keysymForCharacter(U'\x01'), 0UL);
}

TEST(RemoteInputPolicyTest, WheelUnitsBecomeClicksWithTheRemainderKeptAndABound)
{
    // A click is 120 units. The two 60s add up to one click, and -119 is held until -1 completes
    // -120.
    WheelAccumulator wheel;
    EXPECT_EQ(wheel.add(240), 2);
    EXPECT_EQ(wheel.add(60), 0);
    EXPECT_EQ(wheel.add(60), 1);
    EXPECT_EQ(wheel.add(-119), 0);
    EXPECT_EQ(wheel.add(-1), -1);
    EXPECT_EQ(wheel.add(INT_MAX), kMaxWheelClicksPerRecord);
    EXPECT_EQ(wheel.add(INT_MIN), -kMaxWheelClicksPerRecord);
}

TEST(RemoteInputPolicyTest, SurrogatePairsAreOneCharacterAndLoneHalvesDropped)
{
    SurrogateJoiner units;
    EXPECT_EQ(units.add(u'a'), std::optional<char32_t>(U'a'));
    // The first half is held and returns nothing. The second completes it: 0x10000 + 0x3d * 0x400
    // + 0x200 = 0x1f600.
    EXPECT_EQ(units.add(0xd83d), std::nullopt);
    EXPECT_EQ(units.add(0xde00), std::optional<char32_t>(0x1f600));
    EXPECT_EQ(units.add(0xde00), std::nullopt);
    EXPECT_EQ(units.add(0xd83d), std::nullopt);
    // The pending half is discarded and the ordinary unit still comes through.
    EXPECT_EQ(units.add(u'b'), std::optional<char32_t>(U'b'));
}
