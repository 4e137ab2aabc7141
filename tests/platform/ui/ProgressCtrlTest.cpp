// The progress bar of a dialog built from its template, driven through its messages.

#include <gtest/gtest.h>

#include <QProgressBar>

#include "platform/ui/ProgressCtrl.h"
#include "tests/platform/ui/UiDriver.h"

namespace {

struct PosCase {
    int lower, upper, pos, shown;
};

void PrintTo(const PosCase& c, std::ostream* os)
{
    *os << "range " << c.lower << ".." << c.upper << " pos " << c.pos;
}

class ProgressCtrlTest : public ::testing::TestWithParam<PosCase> {
protected:
    void SetUp() override { InitUiForTests(); }
};

// A position past either end shows as that end, never as an empty or overflowing bar.
TEST_P(ProgressCtrlTest, ShowsThePositionClampedToItsRange)
{
    const PosCase c = GetParam();
    CDialog dlg(129);
    ASSERT_TRUE(dlg.Create(129));
    CProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassDlgItem(1003, &dlg));
    auto* widget = uitest::ItemWidget<QProgressBar>(dlg, 1003);
    ASSERT_NE(widget, nullptr);

    bar.SetRange32(c.lower, c.upper);
    bar.SetPos(c.pos);
    EXPECT_EQ(bar.GetPos(), c.shown);
    EXPECT_EQ(widget->value(), c.shown);
    EXPECT_EQ(widget->minimum(), c.lower);
    EXPECT_EQ(widget->maximum(), c.upper);
    if (c.pos >= c.upper) {
        EXPECT_EQ(widget->value(), widget->maximum()) << "not shown full";
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, ProgressCtrlTest,
                         ::testing::Values(PosCase{0, 100, 37, 37}, PosCase{0, 100, 100, 100},
                                           PosCase{0, 100, 101, 100}, PosCase{0, 100, 5000, 100},
                                           PosCase{0, 100, -1, 0}, PosCase{0, 3175, 3200, 3175},
                                           PosCase{0, 1, 2, 1}));

}  // namespace
