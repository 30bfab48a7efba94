// The setup hook: the tray menu and icon, their handlers per event, the start-hidden
// step with "--autostart" and its near misses, and a failure at each step.
#include <algorithm>
#include <string>
#include <vector>

#include "setup_hook.hpp"
#include "widget_harness.hpp"

namespace {

using namespace widget_test;
using webshell::TrayEvent;

class WidgetTray : public WidgetTest {
protected:
    // Every test in this fixture begins after the setup hook has run, with main shown and on top
    // and the interactive icon in place.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }

    // The count is checked with EXPECT because ASSERT needs a function that returns void. The
    // result refers into the backend's own list, so do not keep it across a replacement or removal
    // of the icon.
    const webshell::TraySpec& icon() {
        EXPECT_EQ(backend().trays().size(), 1u);
        return backend().trays().front().desc;
    }

    TrayEvent event(TrayEvent::Kind kind, TrayEvent::Button button, TrayEvent::State state) {
        TrayEvent e;
        e.kind = kind;
        e.button = button;
        e.state = state;
        e.id = "tovarin-tray";
        // The pointer lies within the icon's rectangle: x 100 falls between 92 and 116, and y 10
        // between 0 and 24. Kind, button and state are thus the only things that vary between
        // events.
        e.position = {100, 10};
        e.rect_position = {92, 0};
        e.rect_size = {24, 24};
        return e;
    }
};

TEST_F(WidgetTray, MenuHasItsFourEntriesInOrder) {
    struct Entry {
        const char* id;  // nullptr: the separator, whose id the shell assigns
        const char* label;
    };
    const Entry expected[] = {
        {"show_hide", "표시 / 숨김"},
        {"toggle_aot", "항상 맨 위 (On/Off)"},
        {nullptr, ""},
        {"quit", "종료"},
    };
    ASSERT_TRUE(icon().menu);
    const auto& items = icon().menu->items;
    // The size has to match before the loop, because the loop uses the same index for the expected
    // table.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& item = items[i];
        EXPECT_EQ(item.separator, expected[i].id == nullptr);
        // A null id cannot be compared with a string, and the separator's real id is chosen
        // elsewhere, so for that entry it is enough that the id is not empty.
        if (expected[i].id) {
            EXPECT_EQ(item.id, expected[i].id);
        } else {
            EXPECT_FALSE(item.id.empty());
        }
        EXPECT_EQ(item.label, expected[i].label);
        EXPECT_TRUE(item.enabled);
        EXPECT_FALSE(item.accelerator);
    }
    // The menu the backend was asked to build holds the same entries.
    auto menu = backend().menus().find(icon().menu->id);
    // The menus are looked up by id. Both this check and the size check below have to stop the
    // test, since the loop after them reads through the iterator by index.
    ASSERT_NE(menu, backend().menus().end());
    ASSERT_EQ(menu->second.items.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(menu->second.items[i].id, items[i].id);
}

TEST_F(WidgetTray, OneInteractiveIconReplacesTheConfiguredOne) {
    const auto& tray = icon();
    EXPECT_EQ(tray.id, "tovarin-tray");
    EXPECT_EQ(tray.tooltip, "파듬 위젯 (클릭으로 표시/숨김)");
    EXPECT_FALSE(tray.title);
    EXPECT_TRUE(tray.menu);
    EXPECT_FALSE(tray.menu_on_left_click);

    // A copy of the default window icon, not the tray entry's image.
    const auto window_icon = tovarin::tables::window_icon();
    EXPECT_EQ(tray.icon.width(), 32u);
    EXPECT_EQ(tray.icon.height(), 32u);
    EXPECT_TRUE(std::ranges::equal(tray.icon.rgba(), window_icon.rgba()));
    // Equal pixels at a different address show that the tray holds its own copy and does not point
    // into the window icon's data.
    EXPECT_NE(tray.icon.rgba().data(), window_icon.rgba().data());

    // The build showed the configured icon first; the hook's took its place.
    EXPECT_EQ(backend().trays_created(), 2u);
    // Two icons were created over time but one id remains, so the first was really taken away and
    // the shell's own list agrees with the backend's.
    EXPECT_EQ(app().tray_ids(), std::vector<std::string>{"tovarin-tray"});
}

TEST_F(WidgetTray, OnlyALeftReleaseTogglesTheWindow) {
    using K = TrayEvent::Kind;
    using B = TrayEvent::Button;
    using S = TrayEvent::State;
    struct Case {
        const char* name;
        K kind;
        B button;
        S state;
        bool toggles;
    };
    const Case cases[] = {
        {"left release", K::Click, B::Left, S::Released, true},
        {"left press", K::Click, B::Left, S::Pressed, false},
        {"right release", K::Click, B::Right, S::Released, false},
        {"right press", K::Click, B::Right, S::Pressed, false},
        {"middle release", K::Click, B::Middle, S::Released, false},
        {"middle press", K::Click, B::Middle, S::Pressed, false},
        {"left double click", K::DoubleClick, B::Left, S::Released, false},
        {"right double click", K::DoubleClick, B::Right, S::Released, false},
        {"pointer entered", K::Enter, B::Left, S::Released, false},
        {"pointer moved", K::Move, B::Left, S::Released, false},
        {"pointer left", K::Leave, B::Left, S::Released, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each event is tried from both states. An event that always showed or always hid the
        // window would pass in one of them and fail in the other.
        for (bool visible : {true, false}) {
            // The state is set afresh each time, because the left release changes it and would
            // otherwise carry over into the next round.
            ASSERT_TRUE(visible ? main_window().show() : main_window().hide());
            ASSERT_TRUE(main_window().set_always_on_top(true));
            backend().deliver_tray_event(event(c.kind, c.button, c.state));
            EXPECT_EQ(main_state().visible, c.toggles ? !visible : visible);
            // Focus is checked only when the window goes from hidden to shown, the one direction
            // in which the toggle is expected to give it.
            if (c.toggles && !visible) {
                EXPECT_TRUE(main_state().focused);
            }
            EXPECT_TRUE(main_state().always_on_top);
            EXPECT_FALSE(backend().exit_status());
        }
    }
}

TEST_F(WidgetTray, MenuSelections) {
    backend().select_menu_item("show_hide");
    EXPECT_FALSE(main_state().visible);
    backend().select_menu_item("show_hide");
    EXPECT_TRUE(main_state().visible);
    EXPECT_TRUE(main_state().focused);

    backend().select_menu_item("toggle_aot");
    EXPECT_FALSE(main_state().always_on_top);
    backend().select_menu_item("toggle_aot");
    EXPECT_TRUE(main_state().always_on_top);
    // The label stays the same whatever the state is. Index 1 is toggle_aot, the second entry
    // after show_hide.
    EXPECT_EQ(icon().menu->items[1].label, "항상 맨 위 (On/Off)");

    // Pumping here gives a wrongly posted exit request the chance to act, so a running loop shows
    // that none of the four selections asked to quit.
    backend().pump();
    EXPECT_TRUE(backend().loop_running());
    backend().select_menu_item("quit");
    backend().pump();
    // Quitting from the menu takes the ordinary route: the loop ends with status 0 and the
    // immediate exit is not used.
    EXPECT_EQ(backend().exit_status(), 0);
    EXPECT_FALSE(backend().immediate_exit());
}

TEST_F(WidgetTray, UnknownMenuIdsAreIgnored) {
    // Ids are matched exactly, so case, blanks, prefixes and repeats all miss. The explicit length
    // 5 keeps the NUL in the string, which makes it differ from the four-character "quit"; a plain
    // literal would stop at the NUL and match.
    const std::string ids[] = {"",          "Show_hide", "SHOW_HIDE",  "show_hide ", " show_hide", "show-hide",
                               "show",      "toggle",    "toggle_aot_", "Quit",      "quit ",      "qui",
                               "quitquit",  std::string("quit\0", 5), "separator-1", "menu-1"};
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        backend().select_menu_item(id);
        // An exit request acts only once the loop gets to it, so without this pump a wrong match
        // with quit could go unseen.
        backend().pump();
        EXPECT_TRUE(main_state().visible);
        EXPECT_TRUE(main_state().always_on_top);
        EXPECT_FALSE(backend().exit_status());
        EXPECT_FALSE(backend().immediate_exit());
        EXPECT_TRUE(backend().loop_running());
    }
}

TEST(WidgetStartHidden, OnlyTheExactArgumentHidesMain) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool hidden;
    };
    // The argument counts at any position, the first included, but only as a whole and byte for
    // byte. The explicit length 12 is the 11 characters of "--autostart" plus a NUL, which must
    // not match. Neighbours that are not UTF-8 must not stop the search.
    const Case cases[] = {
        {"no arguments", {kProgram}, false},
        {"--autostart", {kProgram, "--autostart"}, true},
        {"after another argument", {kProgram, "--verbose", "--autostart"}, true},
        {"before another argument", {kProgram, "--autostart", "--verbose"}, true},
        {"as the program path", {"--autostart"}, true},
        {"after an argument that is not UTF-8", {kProgram, "\xff\xfe", "--autostart"}, true},
        {"upper case", {kProgram, "--AUTOSTART"}, false},
        {"capitalised", {kProgram, "--Autostart"}, false},
        {"with a value", {kProgram, "--autostart=1"}, false},
        {"one hyphen", {kProgram, "-autostart"}, false},
        {"no hyphen", {kProgram, "autostart"}, false},
        {"trailing blank", {kProgram, "--autostart "}, false},
        {"leading blank", {kProgram, " --autostart"}, false},
        {"embedded NUL", {kProgram, std::string("--autostart\0", 12)}, false},
        {"not UTF-8 before", {kProgram, "\xff--autostart"}, false},
        {"not UTF-8 after", {kProgram, "--autostart\xc3"}, false},
        {"split in two", {kProgram, "--auto", "start"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Widget w;
        ASSERT_NO_FATAL_FAILURE(w.start(c.args));
        EXPECT_EQ(w.main_state().visible, !c.hidden);
        // The icon exists either way and the start-up did not fail.
        EXPECT_EQ(w.backend().trays().size(), 1u);
        EXPECT_TRUE(w.backend().trays().front().desc.menu);
        EXPECT_FALSE(w.backend().immediate_exit());
    }
}

TEST(WidgetStartHidden, WithoutAMainWindowTheHookStillSucceeds) {
    Widget w;
    w.hooks_.produce_context = [] {
        auto context = tovarin::produce_context();
        // A failed record is passed on untouched. Otherwise the windows stay in the configuration
        // but are not created, so the hook runs without main.
        if (context)
            for (auto& window : context->config.windows) window.create = false;
        return context;
    };
    // This catches text written straight to the process's stderr, which the widget's own err_
    // stream would not show.
    testing::internal::CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(w.start({kProgram, "--autostart"}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_FALSE(w.backend().immediate_exit());
    EXPECT_TRUE(w.backend().window_labels().empty());
    ASSERT_EQ(w.backend().trays().size(), 1u);
    EXPECT_TRUE(w.backend().trays().front().desc.menu);

    // Tray and menu do nothing without the window; quit still ends with 0.
    TrayEvent left_release;
    // Only the id is set; kind, button and state keep the defaults of TrayEvent.
    left_release.id = "tovarin-tray";
    w.backend().deliver_tray_event(left_release);
    w.backend().select_menu_item("show_hide");
    w.backend().select_menu_item("toggle_aot");
    EXPECT_TRUE(w.backend().window_labels().empty());
    w.backend().select_menu_item("quit");
    w.backend().pump();
    EXPECT_EQ(w.backend().exit_status(), 0);
}

TEST(WidgetSetupFailure, EachStepEndsTheHookAndStartUpFails) {
    struct Case {
        Op op;
        std::vector<std::string> created;  // items made before the failure
        std::size_t menus;
    };
    // The rows follow the order in which the hook works: the two toggles, the separator, quit, the
    // menu, its entries, and last the icon. A failing separator thus leaves two items and no menu,
    // while a failing append leaves all four items and one menu.
    const Case cases[] = {
        {Op::CreateMenuItem, {}, 0},
        {Op::CreateSeparator, {"show_hide", "toggle_aot"}, 0},
        {Op::CreateMenu, {"show_hide", "toggle_aot", "", "quit"}, 0},
        {Op::MenuAppend, {"show_hide", "toggle_aot", "", "quit"}, 1},
        // The configured icon shows under the same id: the interactive one replaces it.
        {Op::ReplaceTray, {"show_hide", "toggle_aot", "", "quit"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        Widget w;
        const std::string fault = "fault " + std::to_string(static_cast<int>(c.op));
        w.hooks_.args = {kProgram, "--autostart"};
        ASSERT_NO_FATAL_FAILURE(w.assemble());
        // The fault goes in between assemble and start. The build, which shows the configured
        // icon, is then over, and the fault meets the setup hook.
        w.backend().inject_fault(c.op, fault);
        w.backend().start(w.app().backend_host());

        // Through the widget's fatal report, then the end with status 1.
        const std::string err = w.err_.str();
        EXPECT_NE(err.find(fault), std::string::npos) << err;
        EXPECT_EQ(w.backend().immediate_exit(), 1);
        std::vector<std::string> created;
        // The separator's id is not fixed, so it is written as an empty string to match the table.
        for (const auto& item : w.backend().created_items()) created.push_back(item.separator ? "" : item.id);
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(w.backend().menus().size(), c.menus);
        // No interactive icon, and the start-hidden step never ran.
        for (const auto& tray : w.backend().trays()) EXPECT_FALSE(tray.desc.menu);
        // The arguments contain "--autostart", so main would be hidden had the hook got that far.
        EXPECT_TRUE(w.main_state().visible);
    }
}

TEST(WidgetSetupFailure, TheHookReturnsTheFirstFailure) {
    Widget w;
    ASSERT_NO_FATAL_FAILURE(w.start());
    w.backend().inject_fault(Op::ReplaceTray, "no notification area");
    w.backend().inject_fault(Op::Hide, "cannot hide");
    // The hook is made again and called directly on a started app. This gives access to its
    // result, which start-up otherwise turns into a fatal report.
    auto hook = tovarin::make_setup_hook({kProgram, "--autostart"});
    auto r = hook(w.app());
    ASSERT_FALSE(r);
    // Both the icon and the hide step are set to fail, and the icon's error comes back, so the
    // icon is handled before the window is hidden.
    EXPECT_EQ(r.error().message, "no notification area");

    // With only the hide fault left the hook succeeds and main stays visible. Once that is cleared
    // too, the same hook hides it.
    w.backend().clear_fault(Op::ReplaceTray);
    r = hook(w.app());
    EXPECT_TRUE(r) << "a failed hide is discarded";
    EXPECT_TRUE(w.main_state().visible);
    w.backend().clear_fault(Op::Hide);
    EXPECT_TRUE(hook(w.app()));
    EXPECT_FALSE(w.main_state().visible);
}

}  // namespace
