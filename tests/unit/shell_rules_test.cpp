// The rules the shell core checks for every platform before it asks a backend: window
// labels, focus, maximising, sizes, keeping inside the work area, the tray menu on a
// button release, one icon per id, answers from the UI thread that never come, and a
// download's question.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "widget_context.hpp"
#include "headless_backend.hpp"
#include "webshell/app.hpp"

namespace {

using Op = webshell::HeadlessBackend::Op;
using webshell::TrayEvent;

// Runs a real App on the headless backend. Tests act through App and Window, then read what the
// backend recorded, which shows both the answer given to the caller and whether the platform side
// was touched.
class ShellRules : public ::testing::Test {
protected:
    // The order matters: the raw pointer is taken before the backend is moved into the Builder,
    // and the backend starts only once the App exists, because it needs the App's host. A failed
    // ASSERT here makes GoogleTest skip the test body, so tests can use app_ and backend_ without
    // checking them.
    void SetUp() override {
        auto backend = webshell::make_headless_backend();
        backend_ = backend.get();
        auto context = tovarin::produce_context();
        ASSERT_TRUE(context) << context.error().message;
        auto app = webshell::Builder(std::move(backend)).build(std::move(*context));
        ASSERT_TRUE(app) << app.error().message;
        app_ = std::move(*app);
        backend_->start(app_->backend_host());  // creates main from the record
    }

    // Makes a new handle by label on each call. The window's state is not in the handle, so
    // separate calls within a test act on the same window.
    webshell::Window main() { return webshell::Window(*app_, "main"); }

    // The left-click flag is set even without a menu, which lets a test ask for a menu on left
    // click from an icon that has none.
    webshell::TraySpec tray(std::string id, bool with_menu, bool menu_on_left) {
        webshell::TraySpec t;
        t.id = std::move(id);
        t.icon = app_->context().window_icon.to_owned();
        if (with_menu) t.menu = webshell::MenuSpec{"menu-x", {}};
        t.menu_on_left_click = menu_on_left;
        return t;
    }

    // Leaves the event's kind at its default; a test that needs a double click sets it afterwards.
    TrayEvent click(std::string id, TrayEvent::Button button, TrayEvent::State state) {
        TrayEvent e;
        e.id = std::move(id);
        e.button = button;
        e.state = state;
        return e;
    }

    // Observes only: ownership went into the Builder in SetUp, so this pointer must not be
    // deleted.
    webshell::HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<webshell::App> app_;
};

TEST_F(ShellRules, LabelsAreUniqueAndUnknownOnesFail) {
    webshell::WindowConfig again;
    again.label = "main";
    auto dup = app_->create_window(again);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "a window labelled main already exists");
    EXPECT_EQ(backend_->window_labels(), std::vector<std::string>{"main"}) << "the backend was not asked";

    // A handle can be made for a label that no window has; the error comes from the operations.
    // The size passed to set_size below is a valid one, so the message is about the label and not
    // the size.
    webshell::Window ghost(*app_, "ghost");
    const std::vector<webshell::Result<void>> failed = {ghost.show(), ghost.hide(), ghost.set_focus(),
                                                        ghost.maximize(), ghost.set_size({10, 10}), ghost.close()};
    for (const auto& r : failed) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "window ghost not found");
    }
    // This checks that the query returned an error, not that it answered "not visible": is_visible
    // gives a Result, which tests false when it holds an error.
    EXPECT_FALSE(ghost.is_visible());
    EXPECT_FALSE(app_->get_window("ghost"));
}

TEST_F(ShellRules, AHiddenWindowCannotTakeTheFocus) {
    ASSERT_TRUE(main().hide());
    auto r = main().set_focus();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "window main is hidden and cannot take the focus");
    EXPECT_FALSE(backend_->window("main")->focused);

    // A visibility query that fails leaves the decision to the platform.
    backend_->inject_fault(Op::IsVisible, "no answer");
    // The window is still hidden here. The call succeeds because the failed query cannot show
    // that, and the core refuses only when it knows the window is hidden.
    EXPECT_TRUE(main().set_focus());
    backend_->clear_fault(Op::IsVisible);
    // With the fault cleared the visibility check works again, so the window has to be shown
    // before the next focus request can pass.
    ASSERT_TRUE(main().show());
    EXPECT_TRUE(main().set_focus());
    EXPECT_TRUE(backend_->window("main")->focused);
}

// The limit belongs to the single window: the fixed one is refused and stays unmaximised in the
// backend, while main in the same app can still be maximised.
TEST_F(ShellRules, MaximisingNeedsAMaximisableWindow) {
    webshell::WindowConfig fixed;
    fixed.label = "fixed";
    fixed.maximizable = false;
    auto window = app_->create_window(fixed);
    ASSERT_TRUE(window);
    auto r = window->maximize();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "window fixed cannot be maximised");
    EXPECT_FALSE(backend_->window("fixed")->maximized);
    EXPECT_TRUE(main().maximize());
    EXPECT_TRUE(backend_->window("main")->maximized);
}

TEST_F(ShellRules, SizesAreAtLeastOneByOne) {
    // NaN compares false with every number, so a check written as "width < 1" would let it
    // through. This value makes sure the rule is stated in a way that refuses it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const webshell::Size before = backend_->window("main")->size;
    // Each size breaks the rule differently: a zero width, a height between 0 and 1, negative
    // values, and NaN beside a valid height. One bad side is enough for a refusal.
    for (webshell::Size s : {webshell::Size{0, 500}, webshell::Size{400, 0.5}, webshell::Size{-1, -1},
                             webshell::Size{nan, 500}}) {
        auto r = main().set_size(s);
        ASSERT_FALSE(r) << s.width << " x " << s.height;
        EXPECT_EQ(r.error().message, "a window size must be at least 1 x 1");
    }
    // Compared after all the refusals, so a size that reached the backend despite its error would
    // show up here.
    EXPECT_EQ(backend_->window("main")->size, before);
    EXPECT_TRUE(main().set_size({500, 600}));
    EXPECT_EQ(backend_->window("main")->size, (webshell::Size{500, 600}));
}

TEST_F(ShellRules, AWindowThatWouldKeepAMarginToTheWorkAreaIsRefused) {
    webshell::WindowConfig margin;
    margin.label = "margin";
    // The setting is carried as JSON text. An object asking for a margin is refused with an error
    // instead of being treated as plain true, which the second window below shows is accepted.
    margin.prevent_overflow = R"({"width":20,"height":20})";
    auto r = app_->create_window(margin);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("\"preventOverflow\" must be true, false or null"), std::string::npos)
        << r.error().message;
    EXPECT_EQ(backend_->window_labels(), std::vector<std::string>{"main"}) << "the backend was not asked";

    webshell::WindowConfig inside;
    inside.label = "inside";
    inside.prevent_overflow = "true";
    EXPECT_TRUE(app_->create_window(inside));
}

TEST_F(ShellRules, TheMenuOpensOnARightReleaseAndOnALeftOneOnlyWhenAsked) {
    using B = TrayEvent::Button;
    using S = TrayEvent::State;
    ASSERT_TRUE(app_->build_tray(tray("right-only", true, false), nullptr, nullptr));
    ASSERT_TRUE(app_->build_tray(tray("left-too", true, true), nullptr, nullptr));
    ASSERT_TRUE(app_->build_tray(tray("no-menu", false, true), nullptr, nullptr));
    struct Case {
        const char* id;
        B button;
        S state;
        bool opens;
    };
    const Case cases[] = {
        {"right-only", B::Right, S::Released, true}, {"right-only", B::Right, S::Pressed, false},
        {"right-only", B::Left, S::Released, false}, {"right-only", B::Middle, S::Released, false},
        {"left-too", B::Left, S::Released, true},    {"left-too", B::Left, S::Pressed, false},
        {"left-too", B::Right, S::Released, true},   {"no-menu", B::Right, S::Released, false},
        {"no-menu", B::Left, S::Released, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(int(c.button)) + " " + std::to_string(int(c.state)));
        // The backend's list of opened menus grows over the whole test, so each row compares with
        // the count just before its event.
        const std::size_t before = backend_->menus_opened().size();
        backend_->deliver_tray_event(click(c.id, c.button, c.state));
        // ASSERT, not EXPECT: if no menu had opened, the call to back() below could run on an
        // empty list.
        ASSERT_EQ(backend_->menus_opened().size(), before + (c.opens ? 1 : 0));
        if (c.opens) {
            EXPECT_EQ(backend_->menus_opened().back(), c.id);
        }
    }
    TrayEvent twice = click("right-only", B::Right, S::Released);
    twice.kind = TrayEvent::Kind::DoubleClick;
    backend_->deliver_tray_event(twice);
    // Three rows of the table open a menu: the right release on "right-only" and both releases on
    // "left-too". The double click adds none, although its button and state are those of a row
    // that does.
    EXPECT_EQ(backend_->menus_opened().size(), 3u);
}

TEST_F(ShellRules, OneIconPerIdAndTheNewestHandlersAndMenuCount) {
    std::vector<std::string> heard;
    // Makes a handler that logs its own name with the icon's id, so "second:one" tells which of
    // the two registrations was called.
    auto handler = [&](const char* name) {
        return [&heard, name](webshell::App&, const TrayEvent& e) { heard.push_back(std::string(name) + ":" + e.id); };
    };
    // Counted first because the app may already have icons of its own; the test then expects
    // exactly one more after building "one" twice.
    const std::size_t icons = backend_->trays().size();
    ASSERT_TRUE(app_->build_tray(tray("one", false, false), nullptr, handler("first")));
    ASSERT_TRUE(app_->build_tray(tray("one", true, false), nullptr, handler("second")));
    EXPECT_EQ(backend_->trays().size(), icons + 1);
    const auto ids = app_->tray_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "one"), 1);

    backend_->deliver_tray_event(click("one", TrayEvent::Button::Right, TrayEvent::State::Released));
    EXPECT_EQ(heard, std::vector<std::string>{"second:one"});
    EXPECT_EQ(backend_->menus_opened(), std::vector<std::string>{"one"}) << "the replacing icon's menu";

    // A handler that takes the menu away: the menu the icon has afterwards counts.
    ASSERT_TRUE(app_->build_tray(tray("one", true, false), nullptr, [this](webshell::App& app, const TrayEvent&) {
        // Replaces the icon from inside its own handler, while the event is still being delivered.
        // The app must therefore cope with a handler being replaced during its own call, and must
        // look up the menu only after the handler returns.
        ASSERT_TRUE(app.build_tray(tray("one", false, false), nullptr, nullptr));
    }));
    backend_->deliver_tray_event(click("one", TrayEvent::Button::Right, TrayEvent::State::Released));
    // The single entry is from the earlier release; this one opened nothing, as the icon had lost
    // its menu by then.
    EXPECT_EQ(backend_->menus_opened().size(), 1u);
}

TEST_F(ShellRules, AMenuItemNeedsAnId) {
    auto item = app_->create_menu_item("", "label", true, std::nullopt);
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().message, "a menu item needs an id");
    EXPECT_TRUE(backend_->created_items().empty());
}

// A task the loop takes and then drops unrun answers the waiting thread with an error
// instead of an exception.
TEST_F(ShellRules, AnOperationDroppedByTheLoopComesBackAsAnError) {
    // Makes the loop drop the task it was given, so the caller thread below waits for an operation
    // that will not run.
    backend_->inject_fault(Op::RunTask, "dropped");
    std::optional<webshell::Result<bool>> answer;
    std::atomic<bool> done = false;
    // This thread plays the UI thread and has to keep pumping while the caller waits for its
    // answer. Joining before the loop finished would leave both threads waiting for each other.
    // The answer is written before the atomic flag is set, so it is complete once the flag reads
    // true.
    std::thread caller([&] {
        answer = main().is_visible();
        done = true;
    });
    while (!done) backend_->pump();
    caller.join();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().message, "the event loop ended before the operation ran");
}

// Queries and operations from another thread reach the backend on the UI thread only.
TEST_F(ShellRules, ForwardedOperationsRunOnTheUiThread) {
    std::atomic<bool> done = false;
    std::thread caller([&] {
        (void)main().hide();
        (void)main().show();
        (void)app_->window_labels();
        // Runs from the caller thread as well, so the clean-up has to be forwarded just like the
        // window operations before it.
        app_->cleanup_before_exit();
        done = true;
    });
    while (!done) backend_->pump();
    caller.join();
    // Counts backend calls made off the UI thread. The two checks after it show the clean-up took
    // effect: the icons are gone, and main is hidden although the caller's last window operation
    // was show.
    EXPECT_EQ(backend_->off_ui_calls(), 0u);
    EXPECT_TRUE(backend_->trays().empty());
    EXPECT_FALSE(backend_->window("main")->visible);
}

// SetUp builds the app without a download_consent callback, and in that case the offer comes back
// without a question, which means no download.
TEST_F(ShellRules, ADownloadIsRefusedUnaskedWhenTheApplicationGivesNoQuestion) {
    EXPECT_FALSE(backend_->offer_download({"a.pdf", "/home/user/Downloads"}));
}

// Does not use the fixture, because the consent callback has to be given to the Builder before the
// app is built.
TEST(ShellDownloads, TheApplicationGetsTheOfferAndGivesTheQuestion) {
    auto backend = webshell::make_headless_backend();
    auto* headless = backend.get();
    auto context = tovarin::produce_context();
    ASSERT_TRUE(context) << context.error().message;
    // Declared before the app so that it outlives it: the callback keeps a reference to this list.
    std::vector<webshell::DownloadOffer> offers;
    webshell::Builder builder(std::move(backend));
    // The return type is spelled out because the two return statements have different types, which
    // a lambda cannot deduce. An empty result refuses the download without asking the user.
    builder.download_consent([&](const webshell::DownloadOffer& offer) -> std::optional<webshell::DownloadQuestion> {
        offers.push_back(offer);
        if (offer.file_name.ends_with(".exe")) return std::nullopt;
        return webshell::DownloadQuestion{"T", "Q?", offer.file_name, "_Save", "_Cancel"};
    });
    auto app = std::move(builder).build(std::move(*context));
    ASSERT_TRUE(app) << app.error().message;
    headless->start((*app)->backend_host());

    auto asked = headless->offer_download({"a (2).pdf", "/home/user/Downloads"});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->detail, "a (2).pdf");
    EXPECT_EQ(asked->save_label, "_Save");
    EXPECT_FALSE(headless->offer_download({"setup.exe", "/home/user/Downloads"})) << "the application refused it";
    // The callback records an offer before deciding, so the refused setup.exe counts too.
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0].file_name, "a (2).pdf");
    EXPECT_EQ(offers[0].folder, "/home/user/Downloads");
}

}  // namespace
