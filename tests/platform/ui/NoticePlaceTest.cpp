// Where a notice goes beside its window: never over the window or another notice, always
// within the work area, by the order below, above, right, left, and a far corner.
#include "platform/ui/NoticePlace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PlaceCase {
    const char* name;
    RECT owner;
    RECT work;
    std::vector<RECT> taken;
    POINT expected;
};

constexpr LONG kW = 500, kH = 123, kGap = 8;  // a notice's frame, as measured under X
constexpr RECT kScreen{0, 0, 1280, 1024};

bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class PlaceNoticeTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceNoticeTest, BesideTheWindowWithinTheWorkArea)
{
    const PlaceCase& c = GetParam();
    const POINT at = ui::PlaceNotice(c.owner, kW, kH, c.work, c.taken, kGap);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
    const RECT box{at.x, at.y, at.x + kW, at.y + kH};
    EXPECT_GE(box.left, c.work.left);
    EXPECT_GE(box.top, c.work.top);
    if (c.owner.right - c.owner.left + kW + kGap <= c.work.right - c.work.left ||
        c.owner.bottom - c.owner.top + kH + kGap <= c.work.bottom - c.work.top) {
        // There was room: the window and the other notices stay uncovered.
        EXPECT_FALSE(Overlap(box, c.owner));
        for (const RECT& other : c.taken)
            EXPECT_FALSE(Overlap(box, other));
        EXPECT_LE(box.right, c.work.right);
        EXPECT_LE(box.bottom, c.work.bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceNoticeTest,
    ::testing::Values(
        // The dialog centred on the screen (509 x 198 at 376, 373, as under Xvfb).
        PlaceCase{"Below", {376, 373, 885, 571}, kScreen, {}, {376, 579}},
        PlaceCase{"BelowTheOtherNotices", {376, 373, 885, 571}, kScreen,
                  {{376, 579, 876, 676}, {376, 684, 876, 807}}, {376, 815}},
        // No room left below for a third: above.
        PlaceCase{"AboveWhenBelowIsFull", {376, 373, 885, 571}, {0, 0, 1280, 900},
                  {{376, 579, 876, 702}, {376, 710, 876, 833}}, {376, 242}},
        PlaceCase{"AboveAtTheScreensFoot", {376, 820, 885, 1018}, kScreen, {}, {376, 689}},
        // A panel at the top: above would cross it, so beside.
        PlaceCase{"RightWhenNeitherFits", {100, 30, 609, 990}, {0, 30, 1280, 1024}, {}, {617, 30}},
        PlaceCase{"LeftAtTheRightEdge", {700, 0, 1209, 1000}, kScreen, {}, {192, 0}},
        // Half off the screen to the left: moved in along the dialog's edge.
        PlaceCase{"ShiftedIntoTheScreen", {-200, 300, 309, 498}, kScreen, {}, {0, 506}},
        // The dialog fills the screen: the corner farthest from its middle.
        PlaceCase{"FarCornerWhenNothingFits", {0, 0, 1000, 1024}, {0, 0, 1200, 1024}, {}, {700, 901}},
        PlaceCase{"FarCornerTopLeft", {300, 100, 1280, 1024}, {0, 0, 1280, 1024}, {}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
