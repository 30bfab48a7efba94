// The window-event hook: a close request hides the window and is always cancelled.
#include "widget_harness.hpp"
#include "window_controls.hpp"

namespace {

using namespace widget_test;

// Each test starts the widget, asks the test backend to close a window by its label, and reads the
// window's state back. A true result from request_close means the close was cancelled, so the
// window must still exist and only its visibility may change. The cancel does not depend on the
// hide succeeding, so a window can stay visible after a close request.
class WidgetCloseRequest : public WidgetTest {
protected:
    // A failed start is fatal here, so GoogleTest skips the test body instead of reading a window
    // that may not exist.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }
};

TEST_F(WidgetCloseRequest, HidesTheWindowAndCancelsTheClose) {
    ASSERT_TRUE(main_state().visible);
    EXPECT_TRUE(backend().request_close("main"));
    EXPECT_FALSE(main_state().visible);
    EXPECT_TRUE(main_state().always_on_top);
    // The process, the tray icon and the page stay.
    EXPECT_EQ(backend().trays().size(), 1u);
    EXPECT_FALSE(backend().exit_status());
    EXPECT_FALSE(backend().immediate_exit());

    // Shown again from the tray, it is the same window.
    tovarin::toggle_main_visibility(app());
    EXPECT_TRUE(main_state().visible);
}

TEST_F(WidgetCloseRequest, AnAlreadyHiddenWindowStaysHidden) {
    ASSERT_TRUE(main_window().hide());
    EXPECT_TRUE(backend().request_close("main"));
    EXPECT_FALSE(main_state().visible);
    ASSERT_NE(backend().window("main"), nullptr);
}

TEST_F(WidgetCloseRequest, StillCancelledWhenHidingFailsAndTheNextCloseTriesAgain) {
    // The fault lasts until clear_fault, so both requests below meet it: each is cancelled, yet
    // the window stays visible.
    backend().inject_fault(Op::Hide, "cannot hide");
    EXPECT_TRUE(backend().request_close("main"));
    EXPECT_TRUE(main_state().visible);
    EXPECT_TRUE(backend().request_close("main"));
    EXPECT_TRUE(main_state().visible);

    backend().clear_fault(Op::Hide);
    EXPECT_TRUE(backend().request_close("main"));
    EXPECT_FALSE(main_state().visible);
}

TEST_F(WidgetCloseRequest, AnyWindowIsHiddenNotClosed) {
    webshell::WindowConfig other;
    other.label = "other";
    ASSERT_TRUE(app().create_window(other));
    EXPECT_TRUE(backend().request_close("other"));
    ASSERT_NE(backend().window("other"), nullptr);
    EXPECT_FALSE(backend().window("other")->visible);
    EXPECT_TRUE(main_state().visible);
}

TEST_F(WidgetCloseRequest, ClosingThroughTheWindowOperationOnlyHides) {
    EXPECT_TRUE(main_window().close());
    ASSERT_NE(backend().window("main"), nullptr);
    EXPECT_FALSE(main_state().visible);
}

}  // namespace
