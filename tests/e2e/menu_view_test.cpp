// quorl-sim's drawing of the menu view: the rows it reads from the rows text,
// and the shapes at their stage pixels (the view scaled 1.5 and moved by
// (-36, -36)): row backgrounds, check boxes, the help line and its absence.
#include "canvas.h"
#include "menu_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr sim::Rgb kBackdrop{0x3A, 0x4A, 0x5A};
constexpr sim::Rgb kAccent{0xFB, 0x4F, 0x8A};
constexpr sim::Rgb kLight{0xF0, 0xF0, 0xF0};
constexpr sim::Rgb kRed{0xF0, 0x10, 0x10};
constexpr sim::Rgb kInside{0x20, 0x20, 0x20};
// Black at 60 % over the backdrop.
constexpr sim::Rgb kShade{23, 30, 36};

std::string hex(sim::Rgb c) {
    char s[8];
    std::snprintf(s, sizeof s, "#%02X%02X%02X", c.r, c.g, c.b);
    return s;
}

std::string at(const sim::Canvas& c, int x, int y) {
    const uint8_t* p = &c.pixels()[(static_cast<size_t>(y) * c.width() + x) * 4];
    return hex({p[0], p[1], p[2]});
}

sim::Canvas drawn(const sim::MenuViewCall& view) {
    sim::Canvas stage(1920, 1080, kBackdrop);
    sim::draw_menu_view(stage, view);
    return stage;
}

TEST(MenuView, RowsTextBecomesRows) {
    std::vector<sim::MenuViewRow> rows = sim::menu_view_rows("1\tOverlay\t\na\tTarget FPS\t60\ns\tTiers");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].marker, '1');
    EXPECT_EQ(rows[0].label, "Overlay");
    EXPECT_EQ(rows[1].value, "60");
    EXPECT_EQ(rows[2].label, "Tiers");  // a line without its last tab has an empty value
    EXPECT_EQ(rows[2].value, "");

    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += (i ? "\n" : "") + std::string("a\trow ") + std::to_string(i) + "\t";
    EXPECT_EQ(sim::menu_view_rows(twelve).size(), 10u) << "the view shows ten rows at most";

    rows = sim::menu_view_rows("");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, "No matches");
}

// Row i spans stage y 279 + 57 i to 336 + 57 i; its check box's outer square
// x 702..732, inside 705..729, mark 709.5..724.5; y = 307 + 57 i is the middle.
TEST(MenuView, RowBackgroundsAndCheckBoxes) {
    sim::MenuViewCall view;
    view.title = "quorl_fps";
    view.position = "2/4";
    view.rows = "1\tOn\t\n0\tOff\t\n1\tOn, selected\t\n0\tOff, selected\t";
    struct Case {
        int32_t selected;
        int row;
        sim::Rgb background, outer, inside, mark;
    } cases[] = {
        {2, 0, kShade, kLight, kInside, kLight},  // on
        {2, 1, kShade, kLight, kInside, kInside},  // off: the mark is the inside
        {2, 2, kLight, kRed, kLight, kRed},        // on and selected: red on light
        {3, 3, kLight, kRed, kLight, kLight},      // off and selected
    };
    for (const Case& c : cases) {
        view.selected = c.selected;
        sim::Canvas stage = drawn(view);
        int mid = 307 + 57 * c.row;
        SCOPED_TRACE("row " + std::to_string(c.row));
        EXPECT_EQ(at(stage, 76, mid), hex(c.background));
        EXPECT_EQ(at(stage, 703, mid), hex(c.outer));
        EXPECT_EQ(at(stage, 717, 279 + 57 * c.row + 15), hex(c.outer)) << "the outer square's top";
        EXPECT_EQ(at(stage, 706, mid), hex(c.inside));
        EXPECT_EQ(at(stage, 717, mid), hex(c.mark));
    }
    view.selected = -1;
    EXPECT_EQ(at(drawn(view), 709, 307), "#888888") << "the mark's left edge covers half of its pixel";
}

TEST(MenuView, EmptyPageAndHelpLine) {
    sim::MenuViewCall view;
    view.title = "Tiers";
    view.position = "0/0";
    view.selected = 0;
    sim::Canvas stage = drawn(view);
    EXPECT_EQ(at(stage, 100, 100), hex(kAccent)) << "the banner";
    EXPECT_EQ(at(stage, 76, 240), "#000000") << "the search bar";
    EXPECT_EQ(at(stage, 76, 307), hex(kShade)) << "the No matches row is never selected";
    EXPECT_EQ(at(stage, 76, 340), hex(kBackdrop)) << "one row, and no help line without help";
    EXPECT_EQ(at(stage, 740, 340), hex(kBackdrop));

    // The help line follows the rows drawn, the No matches row included: a
    // 6-pixel accent line at 336, the box from 342 with its text 12 pixels
    // in. One line of help (line height 19.75 units) makes the box 35.75
    // units high; three lines 75.25.
    view.help = "Holds the target frame rate.";
    stage = drawn(view);
    EXPECT_EQ(at(stage, 76, 338), hex(kAccent));
    EXPECT_EQ(at(stage, 76, 344), hex(kShade));
    EXPECT_EQ(at(stage, 76, 394), hex(kShade));
    EXPECT_EQ(at(stage, 76, 396), hex(kBackdrop));

    view.help = "Writes every hitch with its context to hitches.csv in the mod's folder; the file is rewritten "
                "whole every 30 seconds while rows wait.";
    stage = drawn(view);
    EXPECT_EQ(at(stage, 76, 453), hex(kShade)) << "a help that wraps onto three lines";
    EXPECT_EQ(at(stage, 76, 455), hex(kBackdrop));
}

}  // namespace
