// The start routine: what it registers and in which order, the record made on the
// context thread, the fatal failures before the loop, and what the built app carries.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "widget_harness.hpp"

namespace {

using namespace widget_test;
using nlohmann::json;

// Logs its initialisation; offers no operation.
class RecordingFacility final : public webshell::Facility {
public:
    // The log is held by reference, so the lines of several facilities and of the hooks land in
    // one vector whose order is the order of the calls. That vector has to outlive every call to
    // initialize.
    RecordingFacility(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    std::string_view name() const override { return name_; }
    webshell::Result<void> initialize(webshell::App&) override {
        log_.push_back("initialise " + name_);
        return {};
    }
    bool invoke(webshell::App&, std::string_view, webshell::Invocation&) override { return false; }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Tests change hooks_ first and assemble afterwards, because the start routine reads the hooks
// while it runs. The lambdas installed here capture this and write into the members below.
class WidgetStart : public WidgetTest {
protected:
    // Facilities and the record that only log what happens to them.
    void record_steps() {
        // The line is logged when the start routine asks for the facility, not when the facility
        // is initialised. That gives each facility two separate entries, so registration and build
        // can be told apart in the log.
        hooks_.make_opener = [this] {
            log_.push_back("register opener");
            return std::make_unique<RecordingFacility>("opener", log_);
        };
        hooks_.make_autostart = [this] {
            log_.push_back("register autostart");
            return std::make_unique<RecordingFacility>("autostart", log_);
        };
        // This hook runs on the context thread and pushes to log_ without a lock, so it counts on
        // the starting thread leaving the log alone until the record is made. The real record is
        // still returned, which lets the build go on.
        hooks_.produce_context = [this] {
            log_.push_back("produce the record");
            context_thread_ = std::this_thread::get_id();
            return tovarin::produce_context();
        };
    }

    // What the end of the process saw: the backend's windows and tray icons at that time.
    void watch_the_end() {
        // Replacing end_process keeps the test process alive and notes the status and the calling
        // thread. The counts are taken inside the call, since later clean-up could change them.
        // They read backend_, so the hook suits only tests in which a backend has been made by
        // then.
        hooks_.end_process = [this](int status) {
            ends_.push_back({status, std::this_thread::get_id()});
            windows_at_end_ = backend_->window_labels().size();
            trays_at_end_ = backend_->trays().size();
        };
    }

    std::vector<std::string> log_;
    std::optional<std::thread::id> context_thread_;
    // Both stay empty until the end hook runs. An empty optional does not equal 0, so comparing
    // with 0u also proves that the hook was reached.
    std::optional<std::size_t> windows_at_end_, trays_at_end_;
};

TEST_F(WidgetStart, RegistersInOrderThenProducesTheRecordThenBuilds) {
    record_steps();
    ASSERT_NO_FATAL_FAILURE(assemble());
    // Comparing the whole vector pins the order and rejects a missing, extra or repeated step.
    // Both registrations come first, the record third, and the facilities are then initialised in
    // the order they were registered.
    EXPECT_EQ(log_, (std::vector<std::string>{"register opener", "register autostart", "produce the record",
                                              "initialise opener", "initialise autostart"}));
    ASSERT_TRUE(context_thread_);
    EXPECT_NE(*context_thread_, std::this_thread::get_id());
    EXPECT_TRUE(app().facility("window")) << "the shell's own facilities stay";
    EXPECT_TRUE(ends_.empty());
    EXPECT_EQ(err_.str(), "");
}

TEST_F(WidgetStart, NothingIsOnScreenBeforeTheLoopButTheConfiguredIcon) {
    ASSERT_NO_FATAL_FAILURE(assemble());
    EXPECT_TRUE(backend().window_labels().empty());
    ASSERT_EQ(backend().trays().size(), 1u);
    const auto& configured = backend().trays().front().desc;
    EXPECT_EQ(configured.id, "tovarin-tray");
    // The missing menu is what tells the configured icon from the interactive one, as both use the
    // same id.
    EXPECT_FALSE(configured.menu);
    EXPECT_EQ(configured.icon.width(), tovarin::tables::tray_image().width());

    // Starting the backend runs the setup hook. The tray count stays at one while the menu
    // appears, so the configured icon was replaced and not joined by a second.
    backend().start(app().backend_host());
    ASSERT_NE(backend().window("main"), nullptr);
    EXPECT_TRUE(main_state().visible);
    EXPECT_TRUE(main_state().always_on_top);
    ASSERT_EQ(backend().trays().size(), 1u);
    EXPECT_TRUE(backend().trays().front().desc.menu);
}

TEST_F(WidgetStart, TheRecordIsProducedOnAnEightMebibyteStack) {
    // The default is 8 × 1024 × 1024 = 8,388,608 bytes. This checks the setting alone; the rest of
    // the test measures the stack the thread really gets.
    EXPECT_EQ(tovarin::StartHooks{}.context_stack_size, 8'388'608u);
    std::optional<std::size_t> stack;
    hooks_.produce_context = [&] {
#if defined(__GLIBC__)
        pthread_attr_t attr;
        // The query describes the calling thread, so it has to be made inside the hook, which runs
        // on the context thread. If it fails, stack stays empty and the ASSERT below reports it.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            std::size_t size = 0;
            pthread_attr_getstacksize(&attr, &size);
            pthread_attr_destroy(&attr);
            stack = size;
        }
#endif
        return tovarin::produce_context();
    };
    ASSERT_NO_FATAL_FAILURE(assemble());
#if defined(__GLIBC__)
    ASSERT_TRUE(stack);
    EXPECT_GE(*stack, 8'388'608u);
    // The accepted range ends below 8,388,608 + 262,144 = 8,650,752 bytes. The slack leaves room
    // for a thread library that rounds the size up, yet still catches a much larger default stack.
    EXPECT_LT(*stack, 8'388'608u + 256 * 1024);
#endif
}

TEST_F(WidgetStart, AFailedRecordEndsTheProcessFromTheContextThread) {
    record_steps();
    watch_the_end();
    // This takes the place of the hook set by record_steps, so "produce the record" is not logged
    // here and the expected log holds the two registrations only.
    hooks_.produce_context = [this] {
        context_thread_ = std::this_thread::get_id();
        return webshell::Result<webshell::Context>(webshell::fail("version 0.1 is not a semantic version"));
    };
    // The start routine is called directly because failure is the expected result. The replaced
    // end hook returns, unlike a real process end, so assemble must still come back with an empty
    // result and must not report a second time.
    auto app = tovarin::assemble(hooks_);
    EXPECT_FALSE(app);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_NE(ends_[0].status, 0);
    ASSERT_TRUE(context_thread_);
    EXPECT_EQ(ends_[0].thread, *context_thread_) << "the process ends at once, on the context thread";
    EXPECT_NE(err_.str().find("version 0.1 is not a semantic version"), std::string::npos) << err_.str();
    EXPECT_EQ(windows_at_end_, 0u);
    EXPECT_EQ(trays_at_end_, 0u);
    EXPECT_EQ(log_, (std::vector<std::string>{"register opener", "register autostart"})) << "no build";
}

TEST_F(WidgetStart, AThreadThatCannotBeCreatedIsFatal) {
    record_steps();
    watch_the_end();
    // 2^48 bytes divided by 2^20 gives 2^28 = 268,435,456, the MiB figure in the expected message.
    // It is far more than the system can reserve for a stack, so creating the thread fails.
    hooks_.context_stack_size = std::size_t{1} << 48;
    auto app = tovarin::assemble(hooks_);
    EXPECT_FALSE(app);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_NE(ends_[0].status, 0);
    // No context thread came into being, so the end is reported from the thread that called
    // assemble, unlike in the test above.
    EXPECT_EQ(ends_[0].thread, std::this_thread::get_id());
    const std::string prefix = "파듬 위젯 실행 실패: unable to create thread with 268435456MiB stack: ";
    EXPECT_TRUE(err_.str().starts_with(prefix)) << err_.str();
    EXPECT_TRUE(err_.str().ends_with("\n"));
    // The extra 1 stands for the closing newline. A longer text therefore has at least one
    // character of the system's own error between the prefix and the line end.
    EXPECT_GT(err_.str().size(), prefix.size() + 1) << "the system's error follows";
    EXPECT_EQ(trays_at_end_, 0u);
    EXPECT_EQ(log_, (std::vector<std::string>{"register opener", "register autostart"}));
}

TEST_F(WidgetStart, ABuildFailureIsFatalWithItsDescription) {
    hooks_.make_autostart = [] {
        auto options = tovarin::autostart_options();
        // The real autostart facility is built with a program path look-up that fails, so the
        // error arises while the facility is initialised during the build. The report then carries
        // the facility's name in front of the look-up's own text.
        options.program_path = [] { return webshell::Result<std::string>(webshell::fail("no /proc/self/exe")); };
        return tovarin::autostart::make_autostart_facility(std::move(options));
    };
    auto app = tovarin::assemble(hooks_);
    EXPECT_FALSE(app);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_NE(ends_[0].status, 0);
    EXPECT_EQ(err_.str(), "파듬 위젯 실행 실패: facility autostart failed to initialise: no /proc/self/exe\n");
}

TEST_F(WidgetStart, ABackendThatCannotStartIsFatal) {
    record_steps();
    hooks_.make_backend = [] {
        return webshell::Result<std::unique_ptr<webshell::Backend>>(webshell::fail("cannot open display :0"));
    };
    auto app = tovarin::assemble(hooks_);
    EXPECT_FALSE(app);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(err_.str(), "파듬 위젯 실행 실패: cannot open display :0\n");
    // With the recording hooks in place an empty log shows that the backend is made before either
    // facility is asked for, so its failure stops the start ahead of any registration.
    EXPECT_TRUE(log_.empty());
}

// The shell's failures after the build keep the kind the backend gave them, so that the
// report can name the cause; the shell's context goes before the text.
TEST_F(WidgetStart, AFailureAfterTheBuildReachesTheReportWithItsKind) {
    using webshell::Error;
    using webshell::ErrorKind;
    const Error in_use("its data folder is in use", ErrorKind::DataFolderInUse, "C:\\data");
    const Error missing("no runtime is installed", ErrorKind::RuntimeMissing, "https://example.com/runtime");
    struct Case {
        const char* name;
        Error backend_failure;
        // The two routes differ in the text. A failed creation gains "failed to create window
        // main: " in front, while an engine failure is reported exactly as delivered.
        bool while_creating_main;  // else the engine fails once main is there
        std::string reported;
    };
    const Case cases[] = {
        {"window", in_use, true, "failed to create window main: its data folder is in use"},
        {"engine", missing, false, "no runtime is installed"},
        {"engine, general", Error("the content process ended"), false, "the content process ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own widget, since a fatal failure ends the one it happens in.
        Widget w;
        ASSERT_NO_FATAL_FAILURE(w.assemble());
        // The fault must be in place before start, which is when main is created. The engine
        // failure comes after start instead, because it needs main to exist.
        if (c.while_creating_main) w.backend().inject_fault(Op::CreateWindow, c.backend_failure);
        w.backend().start(w.app().backend_host());
        if (!c.while_creating_main) w.backend().deliver_engine_failure(c.backend_failure);

        ASSERT_EQ(w.fatals_.size(), 1u);
        EXPECT_EQ(w.fatals_[0].message, c.reported);
        // Only the message may gain context. Kind and subject must arrive unchanged, so a new
        // layer that wraps the error has to copy both.
        EXPECT_EQ(w.fatals_[0].kind, c.backend_failure.kind);
        EXPECT_EQ(w.fatals_[0].subject, c.backend_failure.subject);
        EXPECT_EQ(w.err_.str(), "파듬 위젯 실행 실패: " + c.reported + "\n");
        EXPECT_EQ(w.backend().immediate_exit(), 1);
    }
}

TEST_F(WidgetStart, StartAtLoginIsRegisteredWithTheAutostartArgument) {
    EXPECT_EQ(tovarin::autostart_options().args, std::vector<std::string>{"--autostart"});
    ASSERT_NO_FATAL_FAILURE(start());
    {
        // The lock guards the record of made entries and is limited to this block, so it is not
        // held while the calls below run.
        std::lock_guard lock(entry_->mutex);
        ASSERT_EQ(entry_->made.size(), 1u);
        EXPECT_EQ(entry_->made[0].args, std::vector<std::string>{"--autostart"});
        EXPECT_EQ(entry_->made[0].app_name, "파듬 위젯");
        EXPECT_EQ(entry_->made[0].program_path, kProgram);
    }

    // The hosted page is refused; the local content reaches the facility.
    auto r = backend().call("plugin:autostart|enable", json::object(), "main", TOVARIN_APP_URL);
    EXPECT_EQ(r.value, json("Command plugin:autostart|enable not allowed by ACL"));
    r = local_call("plugin:autostart|is_enabled");
    EXPECT_TRUE(r.ok);
    // False here also proves that the refused enable above had no effect, as that call used the
    // same command and window.
    EXPECT_EQ(r.value, json(false));
    r = local_call("plugin:autostart|enable");
    EXPECT_TRUE(r.ok) << r.value;
    r = local_call("plugin:autostart|is_enabled");
    EXPECT_EQ(r.value, json(true));
}

TEST_F(WidgetStart, DefaultFacilitiesAreTheOpenerAndStartAtLogin) {
    EXPECT_EQ(tovarin::make_default_opener()->name(), "opener");
    EXPECT_EQ(tovarin::make_default_autostart()->name(), "autostart");
}

TEST_F(WidgetStart, LinksForANewWindowOpenInTheBrowserWithinTheOpenerScope) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* url;
        const char* opened;  // nullptr: nothing opens
    };
    const Case cases[] = {
        {"https://example.com/lesson?id=3", "url https://example.com/lesson?id=3"},
        {"javascript:alert(1)", nullptr},
        {"http://example.com/", "url http://example.com/"},
        {"file:///etc/passwd", nullptr},
        {"mailto:teacher@example.com", "url mailto:teacher@example.com"},
        {"data:text/html,hi", nullptr},
        {"tovarin://localhost/index.html", nullptr},
        {"https://example.com/last", "url https://example.com/last"},
    };
    // Four of the eight addresses are allowed, so the wait below is for four launches. The last
    // address is allowed too, which puts a launch after the final refused one.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        backend().request_new_window("main", c.url);
        if (c.opened) expected.push_back(c.opened);
    }
    // The launches finish in the background, in any order; a refused address never
    // reaches the launcher, so once the allowed ones are in, the list is complete.
    auto opened = launches_->wait_opened(expected.size());
    // Both lists are sorted because launch order is not fixed; the comparison still checks the
    // number of launches and every address.
    std::ranges::sort(opened);
    std::ranges::sort(expected);
    EXPECT_EQ(opened, expected);
    EXPECT_TRUE(ends_.empty());
}

TEST_F(WidgetStart, ANewWindowLinkDoesNotHoldUpTheWindowWhileTheBrowserStarts) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The hold has to come before the request. Otherwise the launch could finish first and the
    // check for an empty list would depend on timing.
    launches_->hold();
    backend().request_new_window("main", "https://example.com/slow");
    // Back on the UI thread while the launch is still held.
    EXPECT_TRUE(launches_->opened().empty());
    EXPECT_TRUE(launches_->wait_held()) << "the launch has started elsewhere";
    // The release must precede the wait for the finished launch, which cannot complete while it is
    // held.
    launches_->release();
    EXPECT_EQ(launches_->wait_opened(1), std::vector<std::string>{"url https://example.com/slow"});
    const auto threads = launches_->threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

}  // namespace
