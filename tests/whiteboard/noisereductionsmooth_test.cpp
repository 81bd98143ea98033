// Stroke smoothing: the midpoint curve, segment boundaries, hand-over,
// translate, scale and reset.
#include "whiteboard/noisereductionsmooth.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The end points of a path's pieces (move and curve ends), skipping control points.
QVector<QPointF> ends(const QPainterPath& path)
{
    QVector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // A cubic takes three elements: the first control point, typed CurveToElement, then two
        // data elements, the last of which is the end point. Hence i + 2 for a curve; the data
        // elements match neither branch and are passed over.
        if (e.type == QPainterPath::MoveToElement || e.type == QPainterPath::LineToElement)
            out.append(e);
        else if (e.type == QPainterPath::CurveToElement)
            out.append(path.elementAt(i + 2));
    }
    return out;
}

} // namespace

TEST(NoiseReductionSmoothTest, TwoPointsMakeAMoveAndOneQuadraticToTheirMidpoint)
{
    NoiseReductionSmooth smooth;
    const QPointF offset(10, 20);
    smooth.addPoint(QPointF(10, 20), offset);
    smooth.addPoint(QPointF(30, 60), offset);

    const QPainterPath& full = smooth.fullPath();
    // One element for the move and three for the cubic. The first point only sets the start; the
    // second adds the curve.
    ASSERT_EQ(full.elementCount(), 4);
    EXPECT_EQ(full.elementAt(0).type, QPainterPath::MoveToElement);
    EXPECT_EQ(QPointF(full.elementAt(0)), QPointF(10, 20));
    // The quadratic with control (10, 20) to (20, 40) raised to a cubic: controls at 2/3 of the way.
    EXPECT_EQ(QPointF(full.elementAt(1)), QPointF(10, 20));
    // The second control is (20 + 2 * 10) / 3 = 13.33 in x. Thirds are not exact in floating
    // point, so this is the one coordinate compared with a tolerance.
    EXPECT_NEAR(full.elementAt(2).x, 10 + 2.0 / 3 * 0 + (20 - 10) / 3.0, 1e-12);
    EXPECT_EQ(QPointF(full.elementAt(3)), QPointF(20, 40));
    EXPECT_EQ(full.fillRule(), Qt::WindingFill);

    // The segment is the same curve relative to the offset.
    EXPECT_EQ(ends(smooth.segmentPath()), (QVector<QPointF>{QPointF(0, 0), QPointF(10, 20)}));

    QPainterPath out;
    // Taking the path clears a flag, so a second take returns false and leaves its output
    // untouched until a point is accepted.
    EXPECT_TRUE(smooth.takePath(out, QPointF(10, 20)));
    EXPECT_EQ(ends(out), (QVector<QPointF>{QPointF(0, 0), QPointF(10, 20)}));
    QPainterPath again;
    EXPECT_FALSE(smooth.takePath(again, QPointF()));
    EXPECT_TRUE(again.isEmpty());

    // A repeated point (within the fuzzy tolerance) changes nothing, the taken flag included.
    smooth.addPoint(QPointF(30 + 1e-12, 60), offset);
    // The point differs by only 1e-12 in x, so it is not stored. The point one unit further on is
    // accepted and makes the path available again.
    EXPECT_EQ(smooth.points().size(), 2);
    EXPECT_FALSE(smooth.takePath(again, QPointF()));
    smooth.addPoint(QPointF(31, 60), offset);
    EXPECT_TRUE(smooth.takePath(again, QPointF()));
}

TEST(NoiseReductionSmoothTest, OnePointBecomesADotWhenFinished)
{
    NoiseReductionSmooth smooth;
    smooth.addPoint(QPointF(5, 5), QPointF(1, 1));
    smooth.addTapDot();
    const QPainterPath& segment = smooth.segmentPath();
    // The point is stored relative to the offset, (5, 5) - (1, 1) = (4, 4). The dot is a line of
    // 0.1 in both directions, which gives the pen a length to draw.
    ASSERT_EQ(segment.elementCount(), 2);
    EXPECT_EQ(QPointF(segment.elementAt(0)), QPointF(4, 4));
    EXPECT_EQ(segment.elementAt(1).type, QPainterPath::LineToElement);
    EXPECT_DOUBLE_EQ(segment.elementAt(1).x, 4.1);
    EXPECT_DOUBLE_EQ(segment.elementAt(1).y, 4.1);
}

TEST(NoiseReductionSmoothTest, SegmentsCloseAtRepaintsOnMultiplesOfFifty)
{
    NoiseReductionSmooth smooth;
    const QPointF offset(0, 0);
    // The y values cycle through 0, 3, 6, 9 and 12 while x keeps growing, so no point repeats its
    // predecessor and gets dropped, and the curve has real bends at the boundaries.
    auto point = [](int i) { return QPointF(i * 2.0, (i % 5) * 3.0); };
    int added = 0;
    auto addUpTo = [&](int n) {
        while (added < n)
            smooth.addPoint(point(added++), offset);
    };
    // A segment closes only if the total number of points is a multiple of 50 at the moment of the
    // call. 49 is too early, and 130 does not count although 30 points have come since the last
    // boundary.
    addUpTo(49);
    EXPECT_FALSE(smooth.startSegmentIfDue());
    addUpTo(50);
    EXPECT_TRUE(smooth.startSegmentIfDue());
    addUpTo(100);
    EXPECT_TRUE(smooth.startSegmentIfDue());
    addUpTo(130);
    EXPECT_FALSE(smooth.startSegmentIfDue());

    // Three segments: the second and third open where the one before ended.
    ASSERT_EQ(smooth.finishedSegments().size(), 2);
    const QVector<QPointF> first = ends(smooth.finishedSegments().at(0));
    const QVector<QPointF> second = ends(smooth.finishedSegments().at(1));
    const QVector<QPointF> third = ends(smooth.segmentPath());
    // The start point and 49 curve ends. Later segments open with a move to the previous end,
    // which repeats that point.
    EXPECT_EQ(first.size(), 50);
    EXPECT_EQ(second.first(), first.last());
    EXPECT_EQ(third.first(), second.last());

    // The full path has one piece per accepted point: no kink at the boundaries.
    const QVector<QPointF> full = ends(smooth.fullPath());
    // The full path has a single move, then one curve for each of the other 129 points. Entry i is
    // the midpoint of points i - 1 and i: entry 1 lies between (0, 0) and (2, 3), at (1, 1.5).
    ASSERT_EQ(full.size(), 130);
    for (int i = 1; i < 130; ++i) {
        const QPointF mid = (point(i - 1) + point(i)) / 2;
        EXPECT_EQ(full.at(i), mid) << i;
    }
}

TEST(NoiseReductionSmoothTest, TranslateAndScaleMoveOnlyTheSegments)
{
    NoiseReductionSmooth smooth;
    for (int i = 0; i < 50; ++i)
        smooth.addPoint(QPointF(i, i * 0.5), QPointF(0, 0));
    ASSERT_TRUE(smooth.startSegmentIfDue());
    // These 11 points stay in the open segment, so both a finished and an open segment are there
    // to be transformed.
    for (int i = 0; i < 11; ++i)
        smooth.addPoint(QPointF(100 + i, 100), QPointF(0, 0));
    ASSERT_EQ(smooth.finishedSegments().size(), 1);
    // Copies, so that the later calls have unchanged values to be compared with.
    const QPainterPath full = smooth.fullPath();
    const QPainterPath segment = smooth.segmentPath();
    const QPainterPath finished = smooth.finishedSegments().first();

    // Moving by zero and scaling by one must leave the segment exactly as it was.
    smooth.translate(0, 0);
    smooth.scale(1);
    EXPECT_EQ(smooth.segmentPath(), segment);

    smooth.scale(2);
    EXPECT_EQ(smooth.fullPath(), full);
    for (int i = 0; i < segment.elementCount(); ++i) {
        EXPECT_EQ(smooth.segmentPath().elementAt(i).x, segment.elementAt(i).x * 2);
        EXPECT_EQ(smooth.segmentPath().elementAt(i).y, segment.elementAt(i).y * 2);
    }
    EXPECT_EQ(smooth.finishedSegments().first().elementAt(1).x, finished.elementAt(1).x * 2);

    smooth.translate(3, -4);
    // The move comes after the scaling and is not scaled itself: the start (0, 0) becomes (0, 0) *
    // 2 + (3, -4) = (3, -4).
    EXPECT_EQ(QPointF(smooth.finishedSegments().first().elementAt(0)),
              QPointF(finished.elementAt(0)) * 2 + QPointF(3, -4));
    // The full path and the 50 + 11 points keep the coordinates they were added with; only the
    // segments follow the item.
    EXPECT_EQ(smooth.fullPath(), full);
    EXPECT_EQ(smooth.points().size(), 61);
}

TEST(NoiseReductionSmoothTest, ResetStartsAFreshStroke)
{
    NoiseReductionSmooth smooth;
    // Values that differ from the defaults, so the checks after reset() can tell that 0.9, 10 and
    // 2 were put back.
    smooth.setParameters(0.5, 3, 7);
    EXPECT_EQ(smooth.stretchSize(), 3);
    // 55 points close one segment at 50 and leave five in the open one, so reset() has both kinds
    // to clear.
    for (int i = 0; i < 55; ++i) {
        smooth.addPoint(QPointF(i, 0), QPointF());
        smooth.startSegmentIfDue();
    }
    smooth.reset();
    EXPECT_TRUE(smooth.points().isEmpty());
    EXPECT_TRUE(smooth.fullPath().isEmpty());
    EXPECT_TRUE(smooth.segmentPath().isEmpty());
    EXPECT_TRUE(smooth.finishedSegments().isEmpty());
    EXPECT_EQ(smooth.factor(), 0.9);
    EXPECT_EQ(smooth.stretchSize(), 10);
    EXPECT_EQ(smooth.backwardMatch(), 2);
    QPainterPath out;
    // A reset makes the path available again even though it is empty.
    EXPECT_TRUE(smooth.takePath(out, QPointF()));

    smooth.addPoint(QPointF(7, 8), QPointF(1, 1));
    // A lone move, with no curve from the old stroke's last point.
    EXPECT_EQ(ends(smooth.segmentPath()), QVector<QPointF>{QPointF(6, 7)});
    EXPECT_EQ(ends(smooth.fullPath()), QVector<QPointF>{QPointF(7, 8)});
}

TEST(NoiseReductionSmoothTest, TenThousandPointStrokeStaysFiniteAndComplete)
{
    NoiseReductionSmooth smooth;
    const QPointF offset(-500, 250);
    for (int i = 0; i < 10000; ++i) {
        smooth.addPoint(QPointF(std::sin(i * 0.01) * 800, i * 0.1), offset);
        // The call follows the point, so the count is then i + 1. It is a multiple of 50 at i =
        // 49, 399, 749 and so on, which makes segments of 350 points after the first: a missed
        // boundary only lengthens the segment.
        if (i % 7 == 0)
            smooth.startSegmentIfDue();
    }
    EXPECT_EQ(smooth.points().size(), 10000);
    EXPECT_EQ(ends(smooth.fullPath()).size(), 10000);
    int segmentEnds = 0;
    // Each segment starts with a move that draws nothing, so one is taken off per segment. 10000
    // points give 9999 curves.
    for (const QPainterPath& p : smooth.finishedSegments())
        segmentEnds += ends(p).size() - 1;
    segmentEnds += ends(smooth.segmentPath()).size() - 1;
    EXPECT_EQ(segmentEnds, 9999); // every piece in exactly one segment
    // Curve ends and controls lie between neighbouring points, so the box cannot exceed the sine's
    // range of 800. It also shows that the offset of -500 is not applied to the full path.
    const QRectF bounds = smooth.fullPath().controlPointRect();
    EXPECT_TRUE(std::isfinite(bounds.width()) && std::isfinite(bounds.height()));
    EXPECT_LE(bounds.right(), 800.0);
    EXPECT_GE(bounds.left(), -800.0);
}
