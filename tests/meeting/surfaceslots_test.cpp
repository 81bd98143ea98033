// Hardware surface slots: -1 unlimited, 0 none, n that many; only a holder
// that took a slot gives one back.
#include "meeting/lifecycle/surfaceslots.h"

#include <gtest/gtest.h>

using nuvel::SurfaceSlots;

TEST(SurfaceSlotsTest, TakeAndRestoreByStartCount)
{
    const int a = 0, b = 0;
    struct Step {
        char op;           // 't'ake or 'r'estore
        const void* holder;
        bool answer;
        int freeAfter;
    };
    struct Case {
        int slots;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // None: a take reports false, a restore without a take leaves 0.
        {0, {{'t', &a, false, 0}, {'r', &a, false, 0}, {'r', &b, false, 0}}},
        // Unlimited: both always report true and the count stays.
        {-1, {{'t', &a, true, -1}, {'t', &b, true, -1}, {'r', &a, true, -1}, {'r', &b, true, -1}}},
        // One: the taker empties it and alone gives it back, once.
        {1, {{'t', &a, false, 0}, {'t', &b, false, 0}, {'r', &b, false, 0}, {'r', &a, true, 1}, {'r', &a, true, 1}}},
        // Two: one holder takes only one, however often it asks.
        {2, {{'t', &a, true, 1}, {'t', &a, true, 1}, {'t', &b, false, 0}, {'r', &a, true, 1}, {'r', &b, true, 2}}},
    };
    for (const Case& c : cases) {
        SurfaceSlots slots(c.slots);
        int index = 0;
        for (const Step& step : c.steps) {
            const bool answer = step.op == 't' ? slots.take(step.holder) : slots.restore(step.holder);
            EXPECT_EQ(answer, step.answer) << "slots " << c.slots << " step " << index;
            EXPECT_EQ(slots.free(), step.freeAfter) << "slots " << c.slots << " step " << index;
            ++index;
        }
    }
}
