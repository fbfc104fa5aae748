// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "shell/anchor_layout.h"
#include "shell/main_window.h"

namespace {

// Checks the arithmetic that moves or stretches controls with their window, and the centring of
// the login row. Place captures a rectangle and its locks at 800 x 600, then places it once for
// another size. The drift test instead keeps one record through several sizes.
Rect Place(bool l, bool t, bool r, bool b, Rect at800x600, int w, int h)
{
    const AnchorRecord record = CaptureAnchor(1, 1, l, t, r, b, at800x600, 800, 600);
    return PlaceAnchored(record, at800x600, w, h);
}

}  // namespace

TEST(AnchorLayoutTest, LocksDecideWhatFollowsTheWindowEdges)
{
    struct Case {
        const char* what;
        bool l, t, r, b;
        Rect start;
        int w, h;
        Rect expected;
    };
    // At 900 wide the window has grown by 100: with left and right locked the width goes from 550
    // to 650, without the left lock x goes from 556 to 656. Sizes are not clamped: at width 0, 794
    // - 800 gives -6.
    const Case cases[] = {
        {"stretch right", true, true, true, false, {3, 5, 550, 20}, 900, 600, {3, 5, 650, 20}},
        {"follow right", false, true, true, false, {556, 4, 145, 22}, 900, 600, {656, 4, 145, 22}},
        {"follow right, no right lock",
         false,
         true,
         false,
         false,
         {703, 4, 95, 22},
         900,
         600,
         {803, 4, 95, 22}},
        {"stretch both", true, true, true, true, {3, 30, 794, 537}, 800, 700, {3, 30, 794, 637}},
        {"follow bottom",
         true,
         false,
         false,
         false,
         {145, 573, 100, 20},
         800,
         700,
         {145, 673, 100, 20}},
        {"fixed", true, true, false, false, {10, 10, 50, 50}, 1000, 900, {10, 10, 50, 50}},
        {"shrink below zero", true, true, true, true, {3, 30, 794, 537}, 0, 0, {3, 30, -6, -63}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Place(c.l, c.t, c.r, c.b, c.start, c.w, c.h), c.expected) << c.what;
    }
}

TEST(AnchorLayoutTest, PassesComputeAfreshSoNothingDrifts)
{
    const Rect start{556, 4, 145, 22};
    const AnchorRecord record = CaptureAnchor(1, 1, false, true, true, false, start, 800, 600);
    Rect r = start;
    // Each result is fed into the next pass, so an error would add up; ending at 800 must restore
    // the start exactly.
    for (const int w : {901, 603, 777, 1333, 800}) {
        r = PlaceAnchored(record, r, w, 600);
    }
    EXPECT_EQ(r, start);
}

TEST(LoginRowTest, LeftEdgeCentresTheRow)
{
    EXPECT_EQ(LoginRowLeft(800), 114);
    // Integer division: 601 / 2 is 300, and 300 - 286 gives 14, the same as for 600.
    EXPECT_EQ(LoginRowLeft(601), 14);
    EXPECT_EQ(LoginRowLeft(600), 14);
    EXPECT_EQ(LoginRowLeft(1024), 226);
    EXPECT_EQ(LoginRowLeft(0), -286);
}
