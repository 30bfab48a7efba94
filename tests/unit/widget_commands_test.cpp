// The host commands through the call bridge: results and texts, argument decoding,
// refusal before dispatch, names that are not commands, the calling window, and the
// versions the built-in facility reports.
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "widget_harness.hpp"

namespace {

using namespace widget_test;
using nlohmann::json;

// Calls the host commands by name on a started headless widget and checks the reply's ok flag and
// value, then what became of main. State carries over from call to call within a test, so a second
// toggle undoes the first. Most calls go through local_call, which fixes the window to main and
// the origin to the local one; the tests of the hosted page and of a destroyed window give the
// backend their own origin or label. Where a call must change nothing, a snapshot taken before it
// is compared with one taken after. The base fixture's TearDown then requires exactly one reply to
// each call.
constexpr const char* kNotImplemented = "window opacity not yet implemented (P1)";
// The fixed start of a decoding error. Table rows append the exact reason to it, while the raw
// bytes test requires only this start.
constexpr const char* kInvalidOpacity = "invalid args `opacity` for command `set_window_opacity`: ";

class WidgetCommands : public WidgetTest {
protected:
    // A fatal failure inside start() only leaves that function. The wrapper turns it into a fatal
    // failure of SetUp, and GoogleTest then skips the test body, which would otherwise use an app
    // that was never assembled.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }


    // The flags the toggles can change, copied out so that one comparison covers them all.
    struct Snapshot {
        bool visible, focused, always_on_top;
        bool operator==(const Snapshot&) const = default;
    };
    // Returns values, not the reference main_state() gives: a kept reference could follow later
    // changes and end up compared with itself.
    Snapshot snapshot() { return {main_state().visible, main_state().focused, main_state().always_on_top}; }
};

TEST_F(WidgetCommands, ToggleVisibilityHidesThenShows) {
    auto r = local_call("toggle_visibility");
    EXPECT_TRUE(r.ok);
    // The value is the state after the toggle: false means the window is now hidden.
    EXPECT_EQ(r.value, json(false));
    EXPECT_FALSE(main_state().visible);

    r = local_call("toggle_visibility");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, json(true));
    EXPECT_TRUE(main_state().visible);
    // Showing through the command also takes the focus. That is a separate window operation, which
    // the failure table below breaks on its own.
    EXPECT_TRUE(main_state().focused);
}

TEST_F(WidgetCommands, ToggleAlwaysOnTopAnswersTheNewState) {
    auto r = local_call("toggle_always_on_top");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, json(false)) << "the window opens always on top";
    EXPECT_FALSE(main_state().always_on_top);
    r = local_call("toggle_always_on_top");
    EXPECT_EQ(r.value, json(true));
    EXPECT_TRUE(main_state().always_on_top);
}

// Each row breaks one window operation and expects its text as the reply. Nothing is rolled back:
// with SetFocus failing on a hidden window, the show before it has already worked, so the call
// fails and the window stays visible.
TEST_F(WidgetCommands, WindowFailuresAreAnsweredWithTheirText) {
    struct Case {
        const char* command;
        Op fault;
        bool visible;
        // Differs from `visible` only in the SetFocus row, where the command gets as far as
        // showing the window.
        bool visible_after;
    };
    const Case cases[] = {
        {"toggle_visibility", Op::IsVisible, true, true},
        {"toggle_visibility", Op::Hide, true, true},
        {"toggle_visibility", Op::Show, false, false},
        {"toggle_visibility", Op::SetFocus, false, true},
        {"toggle_always_on_top", Op::IsAlwaysOnTop, true, true},
        {"toggle_always_on_top", Op::SetAlwaysOnTop, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(static_cast<int>(c.fault)));
        // Rows share one widget and may leave it shown or hidden, so each sets up its own start. A
        // plain show() does not bring the focus back, which the focus check at the end of the row
        // relies on.
        ASSERT_TRUE(main_window().hide());  // drops the focus
        if (c.visible) {
            ASSERT_TRUE(main_window().show());
        }
        ASSERT_TRUE(main_window().set_always_on_top(true));
        // The operation's number makes the text differ between operations, so a reply cannot match
        // by carrying another row's fault.
        const std::string text = "the window system refused (" + std::to_string(static_cast<int>(c.fault)) + ")";
        // Injected only after the setup above, which itself hides, shows and sets always on top
        // and would run into the fault.
        backend().inject_fault(c.fault, text);
        auto r = local_call(c.command);
        // Cleared before any check and before the next row, whose setup needs these operations to
        // work.
        backend().clear_fault(c.fault);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, json(text));
        EXPECT_EQ(main_state().visible, c.visible_after);
        EXPECT_FALSE(main_state().focused);
        EXPECT_TRUE(main_state().always_on_top);
    }
}

TEST_F(WidgetCommands, OpacityNeverSucceedsForAnyNumber) {
    // All of these decode as numbers, so the reply must be the fixed refusal and not a decoding
    // error. They include values outside 0 to 1, the smallest positive double (5e-324), and the
    // ends of the 64-bit integer ranges.
    const json values[] = {0.5, 0, 1, 7, -3, 1e308, -1e308, 5e-324, json(42), json(std::int64_t{-42}),
                           json(std::numeric_limits<std::uint64_t>::max()),
                           json(std::numeric_limits<std::int64_t>::min())};
    const Snapshot before = snapshot();
    for (const auto& v : values) {
        SCOPED_TRACE(v.dump());
        // A braced list of pairs that each start with a string becomes a JSON object, here
        // {"opacity": v}.
        auto r = local_call("set_window_opacity", json{{"opacity", v}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, json(kNotImplemented));
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(WidgetCommands, OpacityArgumentsThatDoNotDecode) {
    struct Case {
        const char* name;
        // A Payload and not plain json, the type local_call takes; it can also hold raw bytes, as
        // the next test shows.
        webshell::Payload payload;
        std::string text;
    };
    // Used when the key is absent. A key that is present with a null value counts as a wrong type
    // instead and gets the other text.
    const std::string missing = "command set_window_opacity missing required key opacity";
    // Keys match by exact case, and text is not converted to a number: "0.5" is refused as a
    // string. An array as the whole payload has no keys, so it reports the missing key, while an
    // array under the key reports its type.
    const Case cases[] = {
        {"no arguments", json::object(), missing},
        {"other keys only", json{{"alpha", 0.5}}, missing},
        {"key in another case", json{{"Opacity", 0.5}}, missing},
        {"arguments not an object", json::array({0.5}), missing},
        {"text holding a number", json{{"opacity", "0.5"}},
         std::string(kInvalidOpacity) + "invalid type: string \"0.5\", expected f64"},
        {"null", json{{"opacity", nullptr}}, std::string(kInvalidOpacity) + "invalid type: null, expected f64"},
        {"boolean", json{{"opacity", true}}, std::string(kInvalidOpacity) + "invalid type: boolean `true`, expected f64"},
        {"array", json{{"opacity", json::array({0.5})}}, std::string(kInvalidOpacity) + "invalid type: array, expected f64"},
        {"object", json{{"opacity", json{{"value", 0.5}}}},
         std::string(kInvalidOpacity) + "invalid type: object, expected f64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = local_call("set_window_opacity", c.payload);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, json(c.text));
    }
}

TEST_F(WidgetCommands, OpacityWithRawBytesNamesTheCommandAndTheKey) {
    // The bytes spell 0.5 but are not read as a number. The reason after the prefix is left open
    // here.
    auto r = local_call("set_window_opacity", std::vector<std::uint8_t>{'0', '.', '5'});
    EXPECT_FALSE(r.ok);
    // Must be fatal, since get<std::string>() throws on a value that is not a string.
    ASSERT_TRUE(r.value.is_string());
    const auto text = r.value.get<std::string>();
    EXPECT_TRUE(text.starts_with(kInvalidOpacity)) << text;
    EXPECT_NE(text, kNotImplemented);
}

TEST_F(WidgetCommands, TogglesIgnoreExtraArgumentsAndRawBytes) {
    // The text under "opacity" would fail to decode for set_window_opacity; a toggle takes no
    // arguments and does not look at it.
    auto r = local_call("toggle_visibility", json{{"opacity", "x"}, {"force", true}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, json(false));
    r = local_call("toggle_visibility", std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, json(true));
    // "on": true does not ask for a state: the window was on top, so the toggle still turns it
    // off. The two visibility calls before it left that flag alone.
    r = local_call("toggle_always_on_top", json{{"on", true}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, json(false));
}

TEST_F(WidgetCommands, NamesThatAreNotCommandsAreNotFound) {
    // Near misses in case, separators and surrounding white space, since lookup is by exact name.
    // The explicit length 18 keeps the NUL after the 17 characters of toggle_visibility; without
    // it the string would end there and be the real command.
    const std::string names[] = {"Toggle_visibility",
                                 "TOGGLE_VISIBILITY",
                                 "toggle-visibility",
                                 "toggleVisibility",
                                 "togglevisibility",
                                 "toggle visibility",
                                 "toggle_visibility ",
                                 " toggle_visibility",
                                 "toggle_visibility\t",
                                 std::string("toggle_visibility\0", 18),
                                 "set_window_opacity ",
                                 "Set_Window_Opacity",
                                 "toggle_always_on_top\n",
                                 "toggle_alwaysOnTop",
                                 "toggle_aot",
                                 "show_hide",
                                 ""};
    const Snapshot before = snapshot();
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // The argument is valid, so a variant of set_window_opacity taken for the command would
        // show up as the not-implemented text.
        auto r = local_call(name, json{{"opacity", 0.5}});
        EXPECT_FALSE(r.ok);
        // The name comes back unchanged, white space included. The empty name gives "Command  not
        // found" with two spaces.
        EXPECT_EQ(r.value, json("Command " + name + " not found"));
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(WidgetCommands, TheHostedPageIsRefusedBeforeDispatch) {
    const Snapshot before = snapshot();
    for (const char* command : {"toggle_visibility", "toggle_always_on_top", "set_window_opacity"}) {
        SCOPED_TRACE(command);
        // Same window and web view as local_call, so only the origin differs, and that alone
        // brings the refusal.
        auto r = backend().call(command, json{{"opacity", 0.5}}, "main", TOVARIN_APP_URL);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, json("Command " + std::string(command) + " not allowed by ACL"));
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(WidgetCommands, TheCallingWebViewMustBeItsWindowsOnlyOne) {
    // Added before the snapshot. The calls still come from the web view main, whose window now
    // holds two.
    backend().add_webview("main", "second");
    const Snapshot before = snapshot();
    for (const char* command : {"toggle_visibility", "toggle_always_on_top", "set_window_opacity"}) {
        SCOPED_TRACE(command);
        // The window is taken before the arguments are decoded.
        auto r = local_call(command);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, json("web view main is not the only web view of window main"));
        EXPECT_EQ(snapshot(), before);
    }
}

// A call still on its way when the platform destroyed its window.
TEST_F(WidgetCommands, ACallFromAWindowThatIsGoneFails) {
    webshell::WindowConfig config;
    config.label = "gone";
    ASSERT_TRUE(app().create_window(config));
    backend().destroy_natively("gone");
    // The app has already dropped the label when the call arrives, so the window cannot be found
    // by it.
    EXPECT_EQ(app().window_labels(), std::vector<std::string>{"main"});
    auto r = backend().call("toggle_visibility", json::object(), "gone", kLocalOrigin);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, json("the call comes from a window that no longer exists"));
    // The toggle must not fall back to main when its own window is gone.
    EXPECT_TRUE(main_state().visible);
}

// The package information is the one source of the version: the program's and the
// shell's are both its text.
TEST_F(WidgetCommands, TheProgramAndTheShellReportThePackageInformationsVersion) {
    std::ifstream package(std::string(TOVARIN_SOURCE_DIR) + "/config/package.json");
    ASSERT_TRUE(package);
    // Kept as JSON so that it compares directly with the reply's value, and read from the file so
    // that a new version needs no edit in this test.
    const json written = json::parse(package)["version"];
    for (const char* key : {"plugin:app|version", "plugin:app|shell_version"}) {
        auto r = local_call(key);
        EXPECT_TRUE(r.ok) << key;
        EXPECT_EQ(r.value, written) << key;
    }
}

}  // namespace
