// Fitting a window into its monitor's work area: size, minimum, frame and position.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "webshell/work_area.hpp"

namespace webshell {

// Checks the arithmetic that shrinks, places and centres a window in a monitor's work area, and
// how the overflow setting is read from JSON text. Rectangles describe the window without its
// frame, so the insets count on top of them when they are compared with the area. The size is
// settled first and then, if asked, the position. GoogleTest finds PrintTo through the namespace
// of Rect, so it must stand there for failed comparisons to print readable rectangles.
void PrintTo(const Rect& r, std::ostream* out) {
    *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

}  // namespace webshell

namespace {

using webshell::FrameInsets;
using webshell::Rect;
using webshell::Size;

// A 1366 x 768 screen with a 40-pixel panel at the bottom, and one with a panel on top.
constexpr Rect kLowScreen{0, 0, 1366, 728};
constexpr Rect kPanelOnTop{0, 32, 1280, 992};
// Left, top, right, bottom: the frame adds 8 to the width and 39 to the height.
constexpr FrameInsets kFrame{4, 35, 4, 4};  // title bar and borders
constexpr FrameInsets kNoFrame{};
constexpr Size kMinimum{320, 480};

TEST(WorkArea, FitsTheSizeNeverBelowTheMinimumAndMovesTheFrameInsideWhenAsked) {
    struct Case {
        const char* what;
        Rect window;
        FrameInsets frame;
        Rect area;
        // When false, only the size may change; x and y come back as given, even outside the area.
        bool keep_inside;
        Rect expected;
    };
    // With kPanelOnTop the area ends at x 1280 and y 32 + 992 = 1024, so a window moved back gets
    // x = 1280 - 4 - 400 = 876 and y = 1024 - 4 - 780 = 240. If the minimum exceeds the area, the
    // left and top edges win over the right and bottom.
    const Case cases[] = {
        {"fits already: unchanged", {483, 50, 400, 600}, kFrame, kLowScreen, true, {483, 50, 400, 600}},
        {"too high: the frame gets the area's height", {483, 0, 400, 780}, kFrame, kLowScreen, false,
         {483, 0, 400, 689}},
        {"too high, kept inside: below the area's top edge", {483, -10, 400, 780}, kFrame, kLowScreen, true,
         {483, 35, 400, 689}},
        {"too wide and too high", {0, 0, 2000, 900}, kFrame, kLowScreen, false, {0, 0, 1358, 689}},
        {"no frame", {10, 10, 400, 780}, kNoFrame, kLowScreen, true, {10, 0, 400, 728}},
        {"never below the minimum", {0, 0, 400, 780}, kFrame, Rect{0, 0, 300, 400}, false, {0, 0, 320, 480}},
        {"larger than the area by its minimum: the top-left stays inside", {-50, -50, 400, 780}, kFrame,
         Rect{0, 0, 300, 400}, true, {4, 35, 320, 480}},
        {"never grown to the area", {100, 100, 400, 600}, kFrame, kPanelOnTop, false, {100, 100, 400, 600}},
        {"off the right and bottom edges, moved back", {1200, 900, 400, 780}, kFrame, kPanelOnTop, true,
         {876, 240, 400, 780}},
        {"off the right and bottom edges, left alone", {1200, 900, 400, 780}, kFrame, kPanelOnTop, false,
         {1200, 900, 400, 780}},
        {"under a panel on top, moved below it", {100, 0, 400, 780}, kFrame, kPanelOnTop, true, {100, 67, 400, 780}},
        {"off the left edge of a second monitor", {1200, 50, 400, 900}, kFrame,
         Rect{1280, 0, 1366, 728}, true, {1284, 35, 400, 689}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webshell::fit_to_work_area(c.window, c.frame, c.area, kMinimum, c.keep_inside), c.expected)
            << c.what;
}

TEST(WorkArea, CentresTheFrameAndKeepsTheTopLeftOfALargerOne) {
    EXPECT_EQ(webshell::centre_in_work_area({0, 0, 400, 689}, kFrame, kLowScreen), (Rect{483, 35, 400, 689}));
    // Halves are not rounded: 992 - 439 leaves 553, and 32 + 276.5 + 35 = 343.5.
    EXPECT_EQ(webshell::centre_in_work_area({0, 0, 400, 400}, kFrame, kPanelOnTop), (Rect{440, 343.5, 400, 400}));
    // Framed, this is 328 x 519 in a 300 x 400 area, so it starts at the corner: 10 + 4 and 20 +
    // 35.
    EXPECT_EQ(webshell::centre_in_work_area({900, 900, 320, 480}, kFrame, Rect{10, 20, 300, 400}),
              (Rect{14, 55, 320, 480}));
}

TEST(WorkArea, PreventOverflowIsTrueFalseOrNone) {
    struct Case {
        std::optional<std::string> json;
        std::optional<bool> expected;  // none: refused
    };
    const Case cases[] = {
        {std::nullopt, false}, {"null", false}, {"false", false}, {"true", true},
        {R"({"width":10,"height":10})", std::nullopt}, {"1", std::nullopt}, {R"("yes")", std::nullopt},
    };
    for (const auto& c : cases) {
        webshell::WindowConfig config;
        config.prevent_overflow = c.json;
        const auto r = webshell::prevents_overflow(config);
        const std::string text = c.json.value_or("(none)");
        // Asks whether a value is expected at all, not whether it is true: an expected false takes
        // this branch too.
        if (c.expected) {
            ASSERT_TRUE(r) << text;
            EXPECT_EQ(*r, *c.expected) << text;
        } else {
            ASSERT_FALSE(r) << text;
            EXPECT_NE(r.error().message.find("preventOverflow"), std::string::npos) << text;
        }
    }
}

}  // namespace
