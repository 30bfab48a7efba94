// What every engine shares: the call endpoint, the asset server, the UI task queue and the reload throttle.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tables.hpp"
#include "webshell/asset_server.hpp"
#include "webshell/call_endpoint.hpp"
#include "webshell/reload_throttle.hpp"
#include "webshell/restart_backoff.hpp"
#include "webshell/task_queue.hpp"
#include "webshell/webview_rules.hpp"

namespace {

using namespace std::chrono_literals;
using namespace webshell;

// What the engine was finally told, per request.
struct Finished {
    // Kept outside the request, because the endpoint owns the request while the test still reads
    // the responses. A vector rather than one value, so that a second finish would show.
    std::vector<WebResponse> responses;
};

class RecordingRequest final : public OpenRequest {
public:
    RecordingRequest(Finished& out, bool can_defer) : out_(out), can_defer_(can_defer) {}
    // Tells the endpoint whether this engine can hold a request open after take returns; false
    // makes it refuse the call.
    bool defer() override { return can_defer_; }
    // Appends without a lock, so it relies on being run on the test's own thread, which is the UI
    // thread here, even when the answer came from another one.
    void finish(WebResponse response) override { out_.responses.push_back(std::move(response)); }

private:
    Finished& out_;
    bool can_defer_;
};

struct RecordingHost final : BackendHost {
    std::vector<std::pair<WindowHandle, Invocation>> calls;
    void on_ready() override {}
    void on_close_requested(WindowHandle) override {}
    void on_window_destroyed(WindowHandle) override {}
    void on_webview_added(WindowHandle, std::string) override {}
    void on_tray_event(TrayHandle, TrayEvent) override {}
    void on_menu_event(std::string_view) override {}
    void on_call(WindowHandle window, Invocation call) override { calls.emplace_back(window, std::move(call)); }
    void on_new_window_request(WindowHandle, std::string_view) override {}
    void on_engine_failed(const webshell::Error&) override {}
    void on_load_started(WindowHandle, std::string_view) override {}
    void on_load_finished(WindowHandle, const LoadOutcome&) override {}
    void on_network_available() override {}
    std::optional<DownloadQuestion> download_question(const DownloadOffer&) override { return std::nullopt; }
};

// A queue whose wake-ups are counted and run by hand, as a platform loop would.
struct ManualLoop {
    int wakes = 0;
    // Returning true says that the platform took the wake-up; nothing runs until the test calls
    // run_queued. The lambda points back at this object, so a ManualLoop must stay where it was
    // made.
    std::shared_ptr<TaskQueue> queue = std::make_shared<TaskQueue>([this] {
        ++wakes;
        return true;
    });
};

// The offset is shared, so copies of the reader continue from one position instead of starting
// over. The second field of a chunk marks the end: "xyz" read with a 2-byte buffer gives 2 bytes
// and false, then 1 byte and true. An empty text gives 0 bytes and true at once.
BodyReader body_of(std::string text) {
    auto offset = std::make_shared<std::size_t>(0);
    return [text = std::move(text), offset](std::span<std::uint8_t> buffer) -> std::optional<BodyChunk> {
        const std::size_t n = std::min(buffer.size(), text.size() - *offset);
        std::copy_n(text.data() + *offset, n, buffer.data());
        *offset += n;
        return BodyChunk{n, *offset == text.size()};
    };
}

std::string text_of(const WebResponse& r) { return {r.body.begin(), r.body.end()}; }

std::string header_of(const WebResponse& r, std::string_view name) {
    // Names are compared by exact case and the first match wins. The marker returned for a missing
    // header differs from a header that is there but empty.
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return "<none>";
}

constexpr WindowHandle kWindow{7};
constexpr WindowHandle kOtherWindow{8};
constexpr std::string_view kCaller = "https://app.example";

TEST(CallEndpoint, RefusesAtOnceWithTheCallersCorsHeaders) {
    struct Case {
        const char* what;
        std::string_view method, url;
        std::optional<std::string> body;  // none: the engine handed over no body
        std::optional<WindowHandle> window;
        bool host, can_defer;
        int status;
        std::string_view text;
    };
    // The first body is one byte over the limit and, being only blanks, is no JSON either; 413
    // instead of 400 shows that the size is judged before the parsing.
    const Case cases[] = {
        {"too large", "POST", "ipc://localhost/ping", std::string(bridge::kMaxBodyBytes + 1, ' '), kWindow, true, true,
         413, "exceed"},
        {"not POST", "GET", "ipc://localhost/ping", "{}", kWindow, true, true, 405, "POST"},
        {"another host", "POST", "ipc://elsewhere/ping", "{}", kWindow, true, true, 400, "unknown call endpoint"},
        {"no key", "POST", "ipc://localhost/", "{}", kWindow, true, true, 400, "no command key"},
        {"bad JSON", "POST", "ipc://localhost/ping", "{", kWindow, true, true, 400, "not valid JSON"},
        {"no body handed over", "POST", "ipc://localhost/ping?raw", std::nullopt, kWindow, true, true, 400,
         "body did not arrive"},
        {"unknown web view", "POST", "ipc://localhost/ping", "{}", std::nullopt, true, true, 400, "known web view"},
        {"no shell", "POST", "ipc://localhost/ping", "{}", kWindow, false, true, 400, "cannot be taken"},
        {"engine cannot wait", "POST", "ipc://localhost/ping", "{}", kWindow, true, false, 400, "cannot be taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualLoop loop;
        CallEndpoint endpoint(loop.queue);
        RecordingHost host;
        Finished out;
        endpoint.take(c.host ? &host : nullptr, {c.method, c.url, kCaller, c.window}, c.body ? body_of(*c.body) : BodyReader{},
                      std::make_unique<RecordingRequest>(out, c.can_defer));
        // The queue is never run in this test, so the refusal has to arrive inside take.
        ASSERT_EQ(out.responses.size(), 1u);
        EXPECT_EQ(out.responses[0].status, c.status);
        EXPECT_NE(text_of(out.responses[0]).find(c.text), std::string::npos) << text_of(out.responses[0]);
        // A browser hides a cross-origin response from the page unless this header admits its
        // origin, so errors need it as much as answers do.
        EXPECT_EQ(header_of(out.responses[0], "Access-Control-Allow-Origin"), kCaller);
        EXPECT_EQ(out.responses[0].content_type, "application/json");
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(endpoint.counts().in_flight(), 0u);
    }
}

TEST(CallEndpoint, AnswersAPreflightWithNoContentAndTheCallersCorsHeaders) {
    ManualLoop loop;
    CallEndpoint endpoint(loop.queue);
    RecordingHost host;
    Finished out;
    // A browser sends this before a cross-origin POST with a JSON content type. It carries no
    // call, so the endpoint answers it without a body reader and without the host.
    endpoint.take(&host, {"OPTIONS", "ipc://localhost/ping", kCaller, kWindow}, BodyReader{},
                  std::make_unique<RecordingRequest>(out, true));
    ASSERT_EQ(out.responses.size(), 1u);
    EXPECT_EQ(out.responses[0].status, 204);
    EXPECT_TRUE(out.responses[0].body.empty());
    EXPECT_EQ(header_of(out.responses[0], "Access-Control-Allow-Origin"), kCaller);
    EXPECT_EQ(header_of(out.responses[0], "Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(header_of(out.responses[0], "Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(endpoint.counts().in_flight(), 0u);
}

TEST(CallEndpoint, HandsTheCallOverAndFinishesItOnceFromAnyThread) {
    ManualLoop loop;
    CallEndpoint endpoint(loop.queue);
    RecordingHost host;
    Finished here, there;
    // The key arrives percent-encoded: %3A is the colon and %7C the bar, which gives
    // plugin:window|show.
    endpoint.take(&host, {"POST", "ipc://localhost/plugin%3Awindow%7Cshow", kCaller, kWindow}, body_of(R"({"a":1})"),
                  std::make_unique<RecordingRequest>(here, true));
    // With ?raw the body need not be JSON: xyz would not parse, yet the call goes through.
    endpoint.take(&host, {"POST", "ipc://localhost/ping?raw", "null", kWindow}, body_of("xyz"),
                  std::make_unique<RecordingRequest>(there, true));
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].first, kWindow);
    EXPECT_EQ(host.calls[0].second.key, "plugin:window|show");
    EXPECT_EQ(*host.calls[0].second.args(), nlohmann::json({{"a", 1}}));
    EXPECT_EQ(host.calls[0].second.origin.serialize(), kCaller);
    EXPECT_TRUE(host.calls[1].second.origin.opaque()) << "a null origin is no origin";
    EXPECT_EQ(endpoint.counts().in_flight(), 2u);

    // On the UI thread the answer finishes the request at once; a second one is dropped.
    host.calls[0].second.responder.resolve(true);
    host.calls[0].second.responder.reject("late");
    ASSERT_EQ(here.responses.size(), 1u);
    EXPECT_EQ(here.responses[0].status, 200);
    EXPECT_EQ(text_of(here.responses[0]), "true");

    // From another thread it waits for the loop.
    std::thread([&] { host.calls[1].second.responder.reject("no"); }).join();
    // The thread has been joined, so reject has returned, and still nothing is finished: it only
    // queued the answer. The one wake-up is its own, since the answer given on the UI thread
    // needed none.
    EXPECT_TRUE(there.responses.empty());
    EXPECT_EQ(loop.wakes, 1);
    loop.queue->run_queued();
    ASSERT_EQ(there.responses.size(), 1u);
    EXPECT_EQ(there.responses[0].status, 400);
    EXPECT_EQ(text_of(there.responses[0]), R"("no")");
    EXPECT_EQ(header_of(there.responses[0], "Access-Control-Allow-Origin"), "null");
    EXPECT_EQ(endpoint.counts().finished, 2u);
    EXPECT_EQ(endpoint.counts().ended_unanswered, 0u);
}

TEST(CallEndpoint, EndsOpenCallsPerWindowThenAtTheLoopsEnd) {
    ManualLoop loop;
    CallEndpoint endpoint(loop.queue);
    RecordingHost host;
    Finished first, second, third;
    // Calls 0 and 2 belong to kWindow and call 1 to the other window, so ending kWindow has to
    // pass over one that was opened between them.
    for (auto [out, window] : {std::pair{&first, kWindow}, {&second, kOtherWindow}, {&third, kWindow}})
        endpoint.take(&host, {"POST", "ipc://localhost/ping", kCaller, window}, body_of("{}"),
                      std::make_unique<RecordingRequest>(*out, true));
    endpoint.end_open_calls(kWindow, "the window closed");
    EXPECT_EQ(first.responses.size(), 1u);
    EXPECT_EQ(third.responses.size(), 1u);
    EXPECT_TRUE(second.responses.empty());
    EXPECT_EQ(text_of(first.responses[0]), R"("the window closed")");

    // An answer queued before the loop stopped still arrives; one after it cannot.
    std::thread([&] { host.calls[1].second.responder.resolve(1); }).join();
    // The queued answer has to run before the open calls are ended. The other way round, the
    // second request would end with an error and its 200 would be lost.
    end_of_loop(*loop.queue, endpoint);
    ASSERT_EQ(second.responses.size(), 1u);
    EXPECT_EQ(second.responses[0].status, 200);
    host.calls[0].second.responder.resolve(2);  // its request ended already
    EXPECT_EQ(first.responses.size(), 1u);
    EXPECT_EQ(endpoint.counts().finished, 3u);
    // Ended calls count as finished too: the 3 are the one answered with 1 plus the two ended for
    // kWindow, and those two are the unanswered ones.
    EXPECT_EQ(endpoint.counts().ended_unanswered, 2u);
}

TEST(CallEndpoint, AnAnswerAfterTheEndpointHasGoneReachesNothing) {
    ManualLoop loop;
    RecordingHost host;
    Finished out;
    {
        CallEndpoint endpoint(loop.queue);
        endpoint.take(&host, {"POST", "ipc://localhost/ping", kCaller, kWindow}, body_of("{}"),
                      std::make_unique<RecordingRequest>(out, true));
    }
    ASSERT_EQ(out.responses.size(), 1u) << "finished with an error when the endpoint went";
    // The responder, still held by the host, outlives its endpoint and must not reach into it.
    // Running the queue afterwards would bring out a second response if one had been queued.
    std::thread([&] { host.calls[0].second.responder.resolve(1); }).join();
    loop.queue->run_queued();
    EXPECT_EQ(out.responses.size(), 1u);
}

TEST(AssetServer, AnswersTheTableExactlyAndNothingElse) {
    const AssetTable& table = tovarin::tables::assets();
    const LocalOrigin local{"tovarin", "localhost"};
    struct Case {
        std::string_view method, url;
        bool remote_subresource;
        int status;
        std::string_view content_type;
    };
    // The path is compared as it stands: %69 is an encoded i, but %69ndex.html is not decoded to
    // index.html. The host has to match whole, so a longer name, a port or a user part fails. The
    // method is checked before the remote flag: a remote POST gives 405, a remote GET 404.
    const Case cases[] = {
        {"GET", "tovarin://localhost/", false, 200, "text/html; charset=utf-8"},
        {"GET", "tovarin://localhost", false, 200, "text/html; charset=utf-8"},
        {"HEAD", "tovarin://localhost/index.html", false, 200, "text/html; charset=utf-8"},
        {"GET", "tovarin://localhost/missing.js", false, 404, "text/plain; charset=utf-8"},
        {"GET", "tovarin://localhost/%69ndex.html", false, 404, "text/plain; charset=utf-8"},
        {"GET", "tovarin://localhost.evil.com/", false, 404, "text/plain; charset=utf-8"},
        {"GET", "tovarin://localhost:1/", false, 404, "text/plain; charset=utf-8"},
        {"GET", "tovarin://u@localhost/", false, 404, "text/plain; charset=utf-8"},
        {"GET", "other://localhost/", false, 404, "text/plain; charset=utf-8"},
        {"POST", "tovarin://localhost/", false, 405, "text/plain; charset=utf-8"},
        {"POST", "tovarin://localhost/", true, 405, "text/plain; charset=utf-8"},
        {"GET", "tovarin://localhost/", true, 404, "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::string(c.url));
        const WebResponse r = serve_asset({c.method, c.url, c.remote_subresource}, &table, local);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.content_type, c.content_type);
        EXPECT_EQ(header_of(r, "X-Content-Type-Options"), "nosniff");
        // HTTP requires a 405 to list the allowed methods; no other status here carries the
        // header.
        EXPECT_EQ(header_of(r, "Allow"), c.status == 405 ? "GET, HEAD" : "<none>");
        if (c.status == 200) {
            EXPECT_EQ(r.body, *table.get("/index.html"));
        }
    }
    EXPECT_EQ(serve_asset({"GET", "tovarin://localhost/"}, nullptr, local).status, 404);
}

TEST(TaskQueue, RunsInOrderOneWakeUpPerBatchAndRefusesOnceEnded) {
    ManualLoop loop;
    std::vector<int> ran;
    EXPECT_TRUE(loop.queue->post([&] { ran.push_back(1); }));
    EXPECT_TRUE(loop.queue->post([&] {
        ran.push_back(2);
        // Posted while the batch runs: waits for the next wake-up.
        EXPECT_TRUE(loop.queue->post([&] { ran.push_back(4); }));
    }));
    EXPECT_TRUE(loop.queue->post([&] { ran.push_back(3); }));
    EXPECT_EQ(loop.wakes, 1);
    // Task 0 overtakes the three queued earlier, so run_or_post does not keep the queue's order.
    EXPECT_TRUE(loop.queue->run_or_post([&] { ran.push_back(0); })) << "runs at once on the UI thread";
    loop.queue->run_queued();
    // Task 4 was posted by task 2 during the batch, so it is left for a second wake-up. A batch
    // that took in new tasks might never hand control back to the platform's loop.
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(loop.wakes, 2);
    loop.queue->finish();  // runs what was queued, then takes nothing
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(loop.queue->post([&] { ran.push_back(5); }));
    EXPECT_FALSE(loop.queue->run_or_post([&] { ran.push_back(6); }));
    EXPECT_EQ(ran.size(), 5u);
}

TEST(TaskQueue, RefusesWhenThePlatformCannotWakeAndDropsOnClose) {
    bool can_wake = false;
    TaskQueue queue([&] { return can_wake; });
    int ran = 0;
    EXPECT_FALSE(queue.post([&] { ++ran; }));
    can_wake = true;
    EXPECT_TRUE(queue.post([&] { ++ran; }));
    // Unlike finish, close throws away a task that was already accepted, so a true from post is no
    // promise that the task runs.
    queue.close();
    queue.run_queued();
    EXPECT_EQ(ran, 0);
}

TEST(ReloadThrottle, ReloadsAtOnceThenWaitsForTheWindowAndNeverDrops) {
    ReloadThrottle throttle;
    const auto t0 = ReloadThrottle::Clock::now();
    EXPECT_EQ(throttle.on_ended(t0), 0ms);
    // The window starts at the reload and lasts 10 seconds: an end at 3 s is told to wait 10 - 3 =
    // 7 s.
    throttle.reloaded(t0);
    // A second end inside the window waits for its end, and a third one meanwhile adds nothing.
    EXPECT_EQ(throttle.on_ended(t0 + 3s), 7000ms);
    // No value means that a reload is already due, so the caller has no second timer to set.
    EXPECT_EQ(throttle.on_ended(t0 + 4s), std::nullopt);
    // Reports the delayed reload, which opens a new window until 20 s; the end at 25 s lies beyond
    // it.
    throttle.reloaded(t0 + 10s);
    EXPECT_EQ(throttle.on_ended(t0 + 25s), 0ms);
}

TEST(RestartBackoff, StartsAtOnceThenWaitsLongerAndGivesUpOnEndsInARow) {
    RestartBackoff backoff;
    const auto t0 = RestartBackoff::Clock::now();
    // The waits grow from 0 to 2 and then 8 seconds. The gaps of 5, 5 and 20 seconds are all under
    // a minute, so the fourth end still belongs to the same row and gets no value, which means no
    // further start.
    EXPECT_EQ(backoff.on_failure(t0), 0ms);
    EXPECT_EQ(backoff.on_failure(t0 + 5s), 2000ms);
    EXPECT_EQ(backoff.on_failure(t0 + 10s), 8000ms);
    EXPECT_EQ(backoff.on_failure(t0 + 30s), std::nullopt);

    // An engine that ran for a minute since its last end starts afresh.
    RestartBackoff settled;
    EXPECT_EQ(settled.on_failure(t0), 0ms);
    // A gap of 50 seconds is too short to settle. At 110 s the gap since the last end is exactly
    // 60 s, which is enough; the time is measured from that end and not from the first.
    EXPECT_EQ(settled.on_failure(t0 + 50s), 2000ms);
    EXPECT_EQ(settled.on_failure(t0 + 110s), 0ms);
    EXPECT_EQ(settled.failures(), 1);
}

}  // namespace

namespace {

TEST(WebviewRules, RefuseWhatWouldPutTheEnginesDataOrContentElsewhere) {
    // The setup that passes; each refusal below changes one thing from it or from the default
    // config, so the message can be put down to that change.
    const webshell::WebviewSetup good{nullptr, {"tovarin", "localhost"}, "com.example.app", "__INVOKE__", {}};
    webshell::WindowConfig config;
    EXPECT_TRUE(webshell::check_webview(config, good));

    // The marker for an admitted setup contains none of the texts searched for, so one let through
    // by mistake fails the check.
    auto refused = [](const webshell::WindowConfig& c, const webshell::WebviewSetup& s) {
        auto r = webshell::check_webview(c, s);
        return r ? std::string("<admitted>") : r.error().message;
    };
    webshell::WindowConfig incognito;
    incognito.incognito = true;
    EXPECT_NE(refused(incognito, good).find("incognito"), std::string::npos);
    webshell::WindowConfig folder;
    folder.data_directory = "elsewhere";
    EXPECT_NE(refused(folder, good).find("data directory"), std::string::npos);
    webshell::WindowConfig proxy;
    proxy.proxy_url = "http://proxy.example:8080";
    EXPECT_NE(refused(proxy, good).find("proxy"), std::string::npos);
    // The identifier has to serve as a folder name, so it may not be empty, hold a separator or
    // colon, or begin with a dot.
    for (const char* id : {"", "a/b", "a\\b", "c:x", ".hidden"}) {
        auto setup = good;
        setup.app_identifier = id;
        EXPECT_NE(refused(config, setup).find("cannot name a data folder"), std::string::npos) << id;
    }
    // A local origin needs both scheme and host, and the ipc scheme already belongs to the call
    // endpoint.
    for (webshell::LocalOrigin local : {webshell::LocalOrigin{"", "localhost"}, webshell::LocalOrigin{"tovarin", ""},
                                        webshell::LocalOrigin{"ipc", "localhost"}}) {
        auto setup = good;
        setup.local_origin = local;
        EXPECT_NE(refused(config, setup).find("cannot be served"), std::string::npos) << local.serialize();
    }
}

}  // namespace
