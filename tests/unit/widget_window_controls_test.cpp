// The operations on the main window: look-up, lenient and strict toggles under every
// injected fault, quitting with and without a deliverable exit request, and calls
// from another thread.
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "widget_harness.hpp"
#include "window_controls.hpp"

namespace {

using namespace widget_test;

// The strict toggles must return the backend's message unchanged, so injected faults and expected
// errors share this text.
constexpr const char* kFault = "the window system said no";

// Sets main to a known state through the shell, outside the widget's code.
void put_main(Widget& w, bool visible, bool focused, bool always_on_top) {
    // Call this before injecting faults, because it uses the same operations that the faults
    // break. An ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    const webshell::Window main = w.main_window();
    ASSERT_TRUE(visible ? main.show() : main.hide());
    ASSERT_TRUE(main.set_always_on_top(always_on_top));
    // Callers ask for focus only together with visible. A window that is hidden and unfocused
    // needs no further step.
    if (focused) {
        ASSERT_TRUE(main.set_focus());
    } else if (visible) {
        ASSERT_TRUE(main.minimize());  // drops the focus, keeps the window shown
    }
}

// Faults stay until they are cleared, so each user of this function has to clear the same
// operations before the next case sets its state.
void inject(webshell::HeadlessBackend& b, const std::vector<Op>& ops) {
    for (Op op : ops) b.inject_fault(op, kFault);
}

class WidgetWindowControls : public WidgetTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }
};

TEST_F(WidgetWindowControls, FindsMainWhileItsOnlyWebViewCarriesItsLabel) {
    auto found = tovarin::find_main_window(app());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label(), "main");

    // The window itself is still there under its label. The second web view alone is enough to
    // make the look-up fail.
    backend().add_webview("main", "second");
    EXPECT_FALSE(tovarin::find_main_window(app()));
}

TEST_F(WidgetWindowControls, LenientTogglesDoNothingWithoutAMainWindow) {
    struct Case {
        const char* name;
        std::function<void(webshell::HeadlessBackend&)> break_lookup;
    };
    const Case cases[] = {
        {"second web view with another label", [](auto& b) { b.add_webview("main", "other"); }},
        {"main destroyed by the platform", [](auto& b) { b.destroy_natively("main"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of breaking the look-up last, so each case works on its own widget and leaves
        // the fixture's app alone.
        Widget fresh;
        fresh.hooks_.args = {kProgram};
        ASSERT_NO_FATAL_FAILURE(fresh.assemble());
        fresh.backend().start(fresh.app().backend_host());
        // A second window that must not be mistaken for main.
        webshell::WindowConfig other;
        other.label = "other";
        other.always_on_top = true;
        ASSERT_TRUE(fresh.app().create_window(other));
        c.break_lookup(fresh.backend());
        const auto* before = fresh.backend().window("main");
        // The state is copied by value, since the toggles could change what the pointer refers to.
        // It stays empty in the case where main has been destroyed.
        std::optional<webshell::HeadlessBackend::WindowState> was;
        if (before) was = *before;

        tovarin::toggle_main_visibility(fresh.app());
        tovarin::toggle_main_always_on_top(fresh.app());

        const auto* after = fresh.backend().window("main");
        // The toggles must neither bring back a destroyed main nor remove an existing one. The
        // assertion also makes it valid to read was below.
        ASSERT_EQ(after != nullptr, was.has_value());
        if (after) {
            EXPECT_EQ(after->visible, was->visible);
            EXPECT_EQ(after->always_on_top, was->always_on_top);
            EXPECT_EQ(after->focused, was->focused);
        }
        // The other window starts shown and on top, so a toggle that fell back to any available
        // window would switch one of these off.
        EXPECT_TRUE(fresh.backend().window("other")->visible);
        EXPECT_TRUE(fresh.backend().window("other")->always_on_top);
    }
}

TEST_F(WidgetWindowControls, LenientVisibilityToggleUnderFaults) {
    struct Case {
        const char* name;
        std::vector<Op> faults;
        bool visible, focused;              // before
        bool visible_after, focused_after;  // after
    };
    // The lenient toggle treats a failed query as hidden and ignores failed steps. In "show fails,
    // focus still tried" main is shown without focus: the query fails, show is tried and fails,
    // and focus is still given, so it ends shown and focused.
    const Case cases[] = {
        {"shown: hides", {}, true, true, false, false},
        {"hidden: shows and focuses", {}, false, false, true, true},
        {"query fails while shown: counts as hidden", {Op::IsVisible}, true, false, true, true},
        {"query fails while hidden: shows and focuses", {Op::IsVisible}, false, false, true, true},
        {"show fails: stays hidden", {Op::Show}, false, false, false, false},
        {"show fails, focus still tried", {Op::IsVisible, Op::Show}, true, false, true, true},
        {"focus fails: shown without focus", {Op::SetFocus}, false, false, true, false},
        {"hide fails: nothing else is tried", {Op::Hide}, true, false, true, false},
        {"always-on-top faults do not matter", {Op::IsAlwaysOnTop, Op::SetAlwaysOnTop}, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(put_main(*this, c.visible, c.focused, true));
        // Faults follow the state set-up and are cleared right after the toggle, so they touch
        // nothing but the call under test.
        inject(backend(), c.faults);
        tovarin::toggle_main_visibility(app());
        for (Op op : c.faults) backend().clear_fault(op);
        EXPECT_EQ(main_state().visible, c.visible_after);
        EXPECT_EQ(main_state().focused, c.focused_after);
        EXPECT_TRUE(main_state().always_on_top);
    }
}

TEST_F(WidgetWindowControls, LenientVisibilityToggleTwiceRestores) {
    // Both starting states are needed, because the two steps take different paths: hide then show,
    // or show then hide.
    for (bool visible : {true, false}) {
        ASSERT_NO_FATAL_FAILURE(put_main(*this, visible, visible, true));
        tovarin::toggle_main_visibility(app());
        EXPECT_EQ(main_state().visible, !visible);
        tovarin::toggle_main_visibility(app());
        EXPECT_EQ(main_state().visible, visible);
    }
}

TEST_F(WidgetWindowControls, StrictVisibilityToggleUnderFaults) {
    struct Case {
        const char* name;
        std::vector<Op> faults;
        bool visible;                    // before
        std::optional<bool> result;      // nothing: fails with kFault
        bool visible_after, focused_after;
    };
    // Here the first failing step ends the toggle and its error is returned. A failed query
    // changes nothing, where the lenient toggle would show the window. Steps already done are not
    // undone: if focus fails after show, the call fails but the window stays shown.
    const Case cases[] = {
        {"shown: hides, false", {}, true, false, false, false},
        {"hidden: shows and focuses, true", {}, false, true, true, true},
        {"query fails while shown: nothing changes", {Op::IsVisible}, true, std::nullopt, true, false},
        {"query fails while hidden: nothing changes", {Op::IsVisible}, false, std::nullopt, false, false},
        {"hide fails", {Op::Hide}, true, std::nullopt, true, false},
        {"show fails: no focus", {Op::Show}, false, std::nullopt, false, false},
        {"focus fails after show: stays shown", {Op::SetFocus}, false, std::nullopt, true, false},
        {"always-on-top faults do not matter", {Op::IsAlwaysOnTop, Op::SetAlwaysOnTop}, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Main starts without focus in every row, so focus afterwards can only come from the
        // toggle.
        ASSERT_NO_FATAL_FAILURE(put_main(*this, c.visible, false, true));
        inject(backend(), c.faults);
        auto r = tovarin::toggle_visibility_strict(main_window());
        for (Op op : c.faults) backend().clear_fault(op);
        if (c.result) {
            ASSERT_TRUE(r) << r.error().message;
            // The value is the new visibility, not the old: false means that main has just been
            // hidden.
            EXPECT_EQ(*r, *c.result);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, kFault);
        }
        EXPECT_EQ(main_state().visible, c.visible_after);
        EXPECT_EQ(main_state().focused, c.focused_after);
    }
}

TEST_F(WidgetWindowControls, AlwaysOnTopTogglesUnderFaults) {
    struct Case {
        const char* name;
        std::vector<Op> faults;
        bool on;                       // before
        bool lenient_after;            // the lenient toggle's outcome
        std::optional<bool> strict;    // the strict toggle's result; nothing: fails with kFault
        bool strict_after;
    };
    // Take "query fails while on": the lenient toggle counts main as off and sets it on, so it
    // stays on. The strict one returns the error and sets nothing, so it stays on as well.
    // Starting from off the two differ: lenient ends on, strict stays off.
    const Case cases[] = {
        {"on: switches off", {}, true, false, false, false},
        {"off: switches on", {}, false, true, true, true},
        {"query fails while on: counts as off", {Op::IsAlwaysOnTop}, true, true, std::nullopt, true},
        {"query fails while off: switches on", {Op::IsAlwaysOnTop}, false, true, std::nullopt, false},
        {"set fails while on", {Op::SetAlwaysOnTop}, true, true, std::nullopt, true},
        {"set fails while off", {Op::SetAlwaysOnTop}, false, false, std::nullopt, false},
        {"visibility faults do not matter", {Op::IsVisible, Op::Show, Op::Hide, Op::SetFocus}, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(put_main(*this, true, true, c.on));
        inject(backend(), c.faults);
        tovarin::toggle_main_always_on_top(app());
        // Only the set fault has to go at this point, because the reset below uses that operation.
        // A query fault may remain, as the reset does not ask for the state.
        backend().clear_fault(Op::SetAlwaysOnTop);
        EXPECT_EQ(main_state().always_on_top, c.lenient_after) << "lenient";

        ASSERT_TRUE(main_window().set_always_on_top(c.on));
        // The same faults are injected again, since the set fault was cleared for the reset. Both
        // toggles therefore face equal conditions.
        inject(backend(), c.faults);
        auto r = tovarin::toggle_always_on_top_strict(main_window());
        for (Op op : c.faults) backend().clear_fault(op);
        if (c.strict) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, *c.strict);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, kFault);
        }
        EXPECT_EQ(main_state().always_on_top, c.strict_after) << "strict";
        EXPECT_TRUE(main_state().visible);
    }
}

TEST_F(WidgetWindowControls, WindowStartsOnTopSoTheFirstToggleSwitchesItOff) {
    ASSERT_TRUE(main_state().always_on_top);
    tovarin::toggle_main_always_on_top(app());
    EXPECT_FALSE(main_state().always_on_top);
    tovarin::toggle_main_always_on_top(app());
    EXPECT_TRUE(main_state().always_on_top);
}

TEST_F(WidgetWindowControls, HideQuietlySwallowsTheFailure) {
    backend().inject_fault(Op::Hide, kFault);
    tovarin::hide_window_quietly(main_window());
    EXPECT_TRUE(main_state().visible);
    backend().clear_fault(Op::Hide);
    // The same call now hides the window, which shows that the fault, and not the state of main,
    // kept it visible before.
    tovarin::hide_window_quietly(main_window());
    EXPECT_FALSE(main_state().visible);
}

// The clean-up touches the tray and the windows, which only the UI thread may do.
TEST_F(WidgetWindowControls, QuitFromAnotherThreadCleansUpOnTheUiThread) {
    // With the exit request broken, quitting has to do the clean-up itself, and that is the path
    // under test here.
    backend().inject_fault(Op::RequestExit, "the loop is gone");
    std::atomic<bool> done = false;
    // The worker's clean-up has to be carried out on this thread, so this thread keeps pumping
    // until done is set. Joining straight away would leave both threads waiting for each other.
    std::thread worker([&] {
        tovarin::quit_application(app());
        done = true;
    });
    while (!done) backend().pump();
    worker.join();
    EXPECT_EQ(backend().immediate_exit(), 0);
    EXPECT_TRUE(backend().trays().empty());
    EXPECT_FALSE(main_state().visible);
    // Zero means that no backend call was made away from the UI thread, although the quit itself
    // was asked for on the worker.
    EXPECT_EQ(backend().off_ui_calls(), 0u);
}

TEST_F(WidgetWindowControls, QuitWithoutADeliverableRequestCleansUpAndExitsAtOnce) {
    // Hiding an already hidden window must not upset the clean-up, so both states are tried.
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "shown" : "hidden");
        Widget fresh;
        ASSERT_NO_FATAL_FAILURE(fresh.start());
        ASSERT_NO_FATAL_FAILURE(put_main(fresh, visible, visible, true));
        fresh.backend().inject_fault(Op::RequestExit, "the loop is gone");
        ASSERT_EQ(fresh.backend().trays().size(), 1u);

        tovarin::quit_application(fresh.app());

        EXPECT_EQ(fresh.backend().immediate_exit(), 0);
        // No status from the loop together with an immediate exit of 0 shows which of the two ways
        // out was taken.
        EXPECT_FALSE(fresh.backend().exit_status());
        EXPECT_TRUE(fresh.backend().trays().empty());
        // The icon has to leave the shell's list as well as the backend's.
        EXPECT_TRUE(fresh.app().tray_ids().empty());
        EXPECT_FALSE(fresh.main_state().visible);
    }
}

// Quitting through the running loop: the status comes back once the icons are gone and
// the windows hidden.
class WidgetLoop : public WidgetTest {
protected:
    // The app is only assembled here. The backend starts inside run_until_exit, so the setup hook
    // runs as part of the loop under test.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(assemble()); }

    // Runs the loop on this thread with `task` as its first job.
    int run_with(std::function<void()> task) {
        // The job is posted before the loop runs and waits in the queue until then. It has to lead
        // to a quit, or run_until_exit does not return.
        EXPECT_TRUE(backend().post(std::move(task)));
        return app().run_until_exit();
    }
};

TEST_F(WidgetLoop, QuitFromTheMenuEndsTheLoopWithZero) {
    bool seen_ready = false;
    int status = run_with([&] {
        // The result is kept in a flag and checked after the loop, once the job has ended. A menu
        // on the icon means that the setup hook was finished before the first job ran.
        seen_ready = main_state().visible && backend().trays().size() == 1 && backend().trays()[0].desc.menu;
        backend().select_menu_item("quit");
        EXPECT_TRUE(backend().trays().size() == 1) << "the request is acted on later";
    });
    EXPECT_TRUE(seen_ready);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(backend().exit_status(), 0);
    EXPECT_FALSE(backend().immediate_exit());
    EXPECT_TRUE(backend().trays().empty());
    EXPECT_FALSE(main_state().visible);
}

TEST_F(WidgetLoop, QuitWhileHiddenEndsTheLoopWithZero) {
    int status = run_with([&] {
        // Main is visible when the job starts, so one toggle hides it and the quit then begins
        // from the hidden state.
        tovarin::toggle_main_visibility(app());
        EXPECT_FALSE(main_state().visible);
        tovarin::quit_application(app());
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(backend().trays().empty());
}

TEST_F(WidgetLoop, QuitWithoutADeliverableRequestStillEndsWithZero) {
    int status = run_with([&] {
        // The loop is running, but the request cannot be delivered. The immediate exit must then
        // end the loop as well, with the same status 0.
        backend().inject_fault(Op::RequestExit, "the loop is gone");
        backend().select_menu_item("quit");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(backend().immediate_exit(), 0);
    EXPECT_TRUE(backend().trays().empty());
    EXPECT_FALSE(main_state().visible);
}

TEST_F(WidgetLoop, WindowOperationsFromAnotherThreadWaitForTheUiThread) {
    // The thread is declared outside the job so that it can be joined after the loop. Joining
    // inside the job would block the UI thread while the worker waits for that same thread to run
    // its operations.
    std::thread worker;
    // There are two levels: the outer optional is empty if the call never ran, and the inner
    // result tells whether it failed. That is why the value is read with two asterisks.
    std::optional<webshell::Result<bool>> hidden, shown, on_top, visible_after;
    int status = run_with([&] {
        webshell::Window main = main_window();
        // The window handle is captured by value, because the job returns, and its local ends,
        // while the worker is still using it.
        worker = std::thread([&, main] {
            hidden = tovarin::toggle_visibility_strict(main);
            visible_after = main.is_visible();
            shown = tovarin::toggle_visibility_strict(main);
            on_top = tovarin::toggle_always_on_top_strict(main);
            tovarin::quit_application(app());
        });
    });
    // The join has to come before the results are read, since the worker writes them without a
    // lock.
    worker.join();
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(hidden && *hidden);
    // From shown and on top the worker gets false for hiding, false from the query, true for
    // showing again, and false for switching on-top off.
    EXPECT_FALSE(**hidden);
    ASSERT_TRUE(visible_after && *visible_after);
    EXPECT_FALSE(**visible_after);
    ASSERT_TRUE(shown && *shown);
    EXPECT_TRUE(**shown);
    ASSERT_TRUE(on_top && *on_top);
    EXPECT_FALSE(**on_top);
    EXPECT_FALSE(main_state().always_on_top);

    // With the loop gone a forwarded operation cannot run, and the toggle says so.
    std::optional<webshell::Result<bool>> late;
    // A separate thread is needed, because only calls made off the UI thread are forwarded to the
    // loop. The join makes late readable straight afterwards.
    std::thread([&] { late = tovarin::toggle_visibility_strict(main_window()); }).join();
    ASSERT_TRUE(late);
    ASSERT_FALSE(*late);
    EXPECT_EQ(late->error().message, "the event loop is not running");
}

}  // namespace
