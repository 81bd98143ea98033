// The hand-over of a casting source's picture geometry from the decoding
// thread: newest values only, one pending update, nothing after detach.
#include "meeting/kinds/framegeometrylatch.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using nuvel::FrameGeometryLatch;

namespace {

// Records what a latch delivers, so the tests can count updates and see the last values. A decoder
// thread posts sizes and orientations, and the latch's callback runs only when the test thread
// processes events, which lets each test choose when delivery may happen. The orientation starts
// at -1, a value no test posts, so a delivered 0 can be told from no delivery.
struct Applied {
    int calls = 0;
    QSize size;
    int orientation = -1;
};

std::shared_ptr<FrameGeometryLatch> makeLatch(QObject* target, Applied* applied)
{
    // The callback holds a raw pointer, so the Applied must outlive every event processing that
    // could still run it.
    return FrameGeometryLatch::create(target, [applied](const QSize& size, int orientation) {
        ++applied->calls;
        applied->size = size;
        applied->orientation = orientation;
    });
}

} // namespace

TEST(FrameGeometryLatchTest, ABurstFromAnotherThreadLeavesOneUpdateWithTheNewestValues)
{
    QObject target;
    Applied applied;
    const auto latch = makeLatch(&target, &applied);
    constexpr int kFrames = 5000;
    std::thread decoder([&] {
        for (int i = 1; i <= kFrames; ++i)
            latch->post(QSize(i, i + 1), i % 4 * 90);
    });
    // Joining first makes the last post certain: i = 5000 gives the size 5000 by 5001 and the
    // orientation 5000 % 4 * 90 = 0.
    decoder.join();
    EXPECT_TRUE(latch->updatePending());
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.calls, 1);
    EXPECT_EQ(applied.size, QSize(kFrames, kFrames + 1));
    EXPECT_EQ(applied.orientation, kFrames % 4 * 90);
    EXPECT_FALSE(latch->updatePending());

    // A post after delivery must queue a fresh update; a pending flag left set would swallow it.
    latch->post(QSize(7, 8), 180);
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.calls, 2);
    EXPECT_EQ(applied.size, QSize(7, 8));
}

TEST(FrameGeometryLatchTest, NothingIsAppliedAfterDetachOrOnceTheTargetIsGone)
{
    struct Case {
        const char* name;
        bool detachBeforePost; // else the target goes with the update pending
    };
    for (const Case& c : {Case {"detached", true}, Case {"target deleted", false}}) {
        auto target = std::make_unique<QObject>();
        Applied applied;
        const auto latch = makeLatch(target.get(), &applied);
        // The first case keeps its target alive, so detach alone must stop the update; the second
        // has one already queued when detach is called.
        if (c.detachBeforePost) {
            latch->detach();
            latch->post(QSize(1, 1), 0);
        } else {
            latch->post(QSize(1, 1), 0);
            latch->detach();
            target.reset();
        }
        // Frames keep arriving from the decoder meanwhile.
        std::thread decoder([&] {
            for (int i = 0; i < 100; ++i)
                latch->post(QSize(2, 2), 90);
        });
        decoder.join();
        QCoreApplication::processEvents();
        EXPECT_EQ(applied.calls, 0) << c.name;
    }
}

TEST(FrameGeometryLatchTest, PostsRacingDetachNeverReachADeletedTarget)
{
    for (int round = 0; round < 20; ++round) {
        auto target = std::make_unique<QObject>();
        Applied applied;
        const auto latch = makeLatch(target.get(), &applied);
        std::atomic<bool> stop {false};
        std::thread decoder([&] {
            int i = 0;
            while (!stop.load())
                latch->post(QSize(++i, 1), 0);
        });
        QCoreApplication::processEvents();
        // Detach must come before the target is deleted, while the decoder keeps posting across
        // both steps; stopping it earlier would remove the race under test.
        latch->detach();
        target.reset();
        stop.store(true);
        decoder.join();
        QCoreApplication::processEvents();
        // Zero is also valid, when the decoder had not posted before the first processEvents.
        EXPECT_LE(applied.calls, 1);
    }
}
