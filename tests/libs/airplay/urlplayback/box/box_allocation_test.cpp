// Declared counts of 2^32 - 1 and a size whose end passes 2^64 allocate
// nothing beyond their payload: this test runs with the allocator refusing
// anything above 64 MiB, which would end the process.
#include <gtest/gtest.h>

#include "tests/libs/airplay/urlplayback/box/box_test_support.h"

namespace {

using namespace boxtest;

TEST(BoxAllocation, HugeCountsAndOverflowingSizesAllocateNothingLarge)
{
    Read counts = ReadTree(Fixture("huge_counts"));
    ASSERT_TRUE(counts.root);
    const auto* stts = Record<mp4_pair_table_box>(mp4_box_get(counts.root.get(), "moov/trak/mdia/minf/stbl/stts"));
    ASSERT_NE(stts, nullptr);
    EXPECT_EQ(stts->entry_count, 2u);
    const auto* trun = Record<mp4_trun_box>(mp4_box_get(counts.root.get(), "moof/traf/trun"));
    ASSERT_NE(trun, nullptr);
    EXPECT_EQ(trun->sample_count, 1u);
    EXPECT_NE(counts.printed.find("Not enough data"), std::string::npos);

    Read overflow = ReadTree(Fixture("size_overflow"));
    ASSERT_TRUE(overflow.root);
    EXPECT_EQ(Name(overflow.root->first_child->type), "ftyp");
    EXPECT_EQ(overflow.root->first_child->next, nullptr);
}

} // namespace
