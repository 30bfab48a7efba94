// Calls through the bridge on the real engine: what the host sees of each caller, and one reply per call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine_app.hpp"
#include "remote_server.hpp"
#include "webshell/bridge.hpp"

namespace engine_test {
namespace {

using nlohmann::json;

// Shared by the pages: the invoke function and outcome(promise) -> {ok, value | error}.
const std::string kPageHead = R"(<!doctype html><meta charset="utf-8"><title>engine test</title>
<script>
const invoke = window["__SHELL_TEST_INVOKE__"];
async function outcome(promise) {
  try { return {ok: true, value: await promise}; } catch (e) { return {ok: false, error: e}; }
}
async function post(path, options) {
  const r = await fetch("ipc://localhost/" + path, Object.assign({method: "POST", body: "{}",
      headers: {"Content-Type": "text/plain"}}, options));
  return [r.status, await r.text()];
}
function finish(run) {
  run().then((report) => invoke("done", report), (e) => invoke("done", {failure: String(e)}));
}
</script>
)";

// The trace adds the call's key to a failure message, so a mismatch found while looping over many
// calls names the one at fault.
void expect_seen_from(const SeenCall& call, std::string_view origin) {
    SCOPED_TRACE(call.key);
    EXPECT_EQ(call.origin, origin);
    EXPECT_EQ(call.window, "main");
    EXPECT_EQ(call.webview, "main");
}

// One page makes every kind of call and sends the collected outcomes with "done"; the test then
// compares the page's view, the handler's record and the endpoint's counts.
TEST(EngineBridge, LocalCallsReachTheHostOnceEachWithTheOriginAndLabelsTheEngineReports) {
    // The fields of the object are evaluated in order and each await finishes before the next call
    // starts, which fixes the order of the first ten requests. Only the burst has many calls open
    // together.
    const std::string page = kPageHead + R"(<script>
finish(async () => ({
  echo: await outcome(invoke("echo", {n: 1, text: "été"})),
  percent: await outcome(invoke("a%25b")),
  bytes: await outcome(invoke("bytes", new Uint8Array([0, 1, 127, 128, 255]))),
  badKey: await post("bad%zz"),
  nulKey: await post("a%00b"),
  badJson: await post("echo", {body: "{"}),
  get: await post("echo", {method: "GET", body: undefined}),
  refused: await outcome(invoke("plugin:absent|op")),
  dropped: await outcome(invoke("drop")),
  later: await outcome(invoke("later", {n: 7})),
  burst: await Promise.all(Array.from({length: 40}, (_, i) => outcome(invoke("echo", {i})))),
}));
</script>)";
    EngineApp app({{"/calls.html", page}}, "calls.html");
    ASSERT_EQ(app.run(), 0);
    const json& r = app.report();
    // A script that throws reports {failure: ...} instead of the outcomes, so the test stops here
    // rather than fail on each missing field.
    ASSERT_FALSE(r.contains("failure")) << r.dump();

    EXPECT_EQ(r["echo"], json::parse(R"({"ok": true, "value": {"n": 1, "text": "été"}})"));
    // The key is decoded exactly once.
    EXPECT_EQ(r["percent"], json::parse(R"({"ok": false, "error": "Command a%25b not found"})"));
    // The values 128 and 255 would come back changed if the raw bytes were treated as text or as
    // signed numbers.
    EXPECT_EQ(r["bytes"], json::parse(R"({"ok": true, "value": [0, 1, 127, 128, 255]})"));
    // The post helper returns the status and the undecoded reply text; an error body is itself a
    // JSON string, hence the inner quotes.
    EXPECT_EQ(r["badKey"], json::parse(R"([400, "\"the command key is not valid percent-encoding\""])"));
    // "%00" is well-formed, but a key holding a NUL gets the same refusal as a malformed one.
    EXPECT_EQ(r["nulKey"], json::parse(R"([400, "\"the command key is not valid percent-encoding\""])"));
    EXPECT_EQ(r["badJson"], json::parse(R"([400, "\"the call's arguments are not valid JSON\""])"));
    EXPECT_EQ(r["get"], json::parse(R"([405, "\"calls must use POST\""])"));
    // This key is refused by the permission decision, so unlike "a%25b" it never reaches the
    // handler and is absent from the recorded keys.
    EXPECT_EQ(r["refused"], json::parse(R"({"ok": false, "error": "Command plugin:absent|op not allowed by ACL"})"));
    // The handler accepts "drop" but never answers it; the page's promise must still be rejected
    // instead of waiting forever.
    EXPECT_EQ(r["dropped"], json::parse(R"({"ok": false, "error": "the call ended without an answer"})"));
    EXPECT_EQ(r["later"], json::parse(R"({"ok": true, "value": {"n": 7}})"));
    ASSERT_EQ(r["burst"].size(), 40u);
    // Promise.all keeps the order of its input whatever order the replies come in, so a reply
    // given to the wrong call shows up as a wrong i.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(r["burst"][i], json({{"ok", true}, {"value", {{"i", i}}}})) << i;

    // Calls the permission decision admitted, as the command handler got them.
    std::vector<std::string> keys;
    for (const auto& call : app.seen()) {
        keys.push_back(call.key);
        expect_seen_from(call, "shelltest://localhost");
    }
    // Of the ten single requests only five are listed: the two bad keys, the bad JSON, the GET and
    // the refused command stop before the handler.
    std::vector<std::string> expected = {"echo", "a%25b", "bytes", "drop", "later"};
    expected.insert(expected.end(), 40, "echo");
    expected.push_back("done");
    EXPECT_EQ(keys, expected);
    // Index 2 is the "bytes" call; the size is asserted first because reading past the end would
    // be undefined.
    ASSERT_GE(app.seen().size(), 3u);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(app.seen()[2].payload),
              (std::vector<std::uint8_t>{0, 1, 127, 128, 255}));

    // Every request the endpoint took was finished exactly once: 10 single requests,
    // the burst and the report.
    const std::size_t requests = 10 + 40 + 1;
    // These counts were copied while "done" was being handled, before its answer, so 51 requests
    // had been received and 50 finished.
    const auto& before = app.counts_at_last_call();
    EXPECT_EQ(before.received, requests);
    EXPECT_EQ(before.in_flight(), 1u) << "only the report is open while it is handled";
    const auto& after = app.backend().call_counts();
    EXPECT_EQ(after.received, requests);
    EXPECT_EQ(after.finished, requests);
    EXPECT_EQ(after.ended_unanswered, 0u);
}

// The frame makes two calls and posts the outcomes to its parent, which then makes its own call
// and reports. Only "remote_echo" is granted to the frame's origin, so the same command list gives
// different results inside and outside the frame.
TEST(EngineBridge, ARemoteFrameInsideLocalContentIsJudgedByItsOwnOrigin) {
    RemoteServer remote({{"/frame.html", kPageHead + R"(<script>
(async () => parent.postMessage({
  granted: await outcome(invoke("remote_echo", {from: "frame"})),
  localOnly: await outcome(invoke("echo", {from: "frame"})),
}, "*"))();
</script>)"}});
    // The frame's address and the expected origin are both built from this server, so nothing
    // below makes sense without a port.
    ASSERT_NE(remote.port(), 0);
    const std::string page = kPageHead + "<iframe src=\"" + remote.origin() + R"(/frame.html"></iframe>
<script>
addEventListener("message", (e) => finish(async () => ({
  frame: e.data,
  local: await outcome(invoke("remote_echo", {from: "local"})),
})), {once: true});
</script>)";
    EngineApp app({{"/with-frame.html", page}}, "with-frame.html");
    ASSERT_EQ(app.run(), 0);
    const json& r = app.report();
    ASSERT_FALSE(r.contains("failure")) << r.dump();

    EXPECT_EQ(r["frame"]["granted"], json::parse(R"({"ok": true, "value": {"from": "frame"}})"));
    // The handler knows "echo" and local pages may call it; the refusal comes from the frame's
    // origin alone.
    EXPECT_EQ(r["frame"]["localOnly"], json::parse(R"({"ok": false, "error": "Command echo not allowed by ACL"})"));
    EXPECT_EQ(r["local"], json::parse(R"({"ok": true, "value": {"from": "local"}})"));

    // The frame's call carries the frame's origin, not that of the local page around it.
    ASSERT_EQ(app.seen().size(), 3u);
    // The frame's refused "echo" leaves no record, so its granted call is followed directly by the
    // local page's call.
    EXPECT_EQ(app.seen()[0].key, "remote_echo");
    EXPECT_EQ(std::get<json>(app.seen()[0].payload), json({{"from", "frame"}}));
    expect_seen_from(app.seen()[0], remote.origin());
    EXPECT_EQ(app.seen()[1].key, "remote_echo");
    expect_seen_from(app.seen()[1], "shelltest://localhost");
    EXPECT_EQ(app.seen()[2].key, "done");

    const auto& counts = app.backend().call_counts();
    // The frame's two calls, the local one and the report make four; the refused call is counted
    // as received and finished too.
    EXPECT_EQ(counts.received, 4u);
    EXPECT_EQ(counts.finished, 4u);
}

// Bodies at, just over and far over the limit are sent in turn, with the host's memory measured
// around the largest.
TEST(EngineBridge, ACallBodyOverTheLimitIsRefusedWithoutBeingReadWhole) {
    constexpr std::size_t kHuge = 64 * 1024 * 1024;
    // The huge body must dwarf the limit, or reading it whole would be lost in the slack allowed
    // below. With a limit of 4 MiB, 64 MiB is 16 times as much.
    static_assert(kHuge > 8 * webshell::bridge::kMaxBodyBytes);
    // The raw body is over by a single byte, while the JSON one has ten more than the limit, for
    // the characters around the padding. The first "memory" call restarts the peak, so the second
    // one's peak leaves out the earlier calls.
    const std::string page = kPageHead + "<script>const limit = " + std::to_string(webshell::bridge::kMaxBodyBytes) +
                             ", huge = " + std::to_string(kHuge) + R"(;
const bytes = (n) => new Uint8Array(n).fill(120);
finish(async () => {
  const atLimit = await outcome(invoke("size", bytes(limit)));
  const overLimit = await post("size?raw", {body: bytes(limit + 1)});
  // A JSON body over the limit is refused the same way, before it is parsed.
  const overLimitJson = await post("echo", {body: JSON.stringify({pad: "x".repeat(limit)})});
  const hugeBody = bytes(huge);
  const before = await invoke("memory", {reset: true});
  const hugeCall = await post("size?raw", {body: hugeBody});
  const after = await invoke("memory");
  // The endpoint still takes calls afterwards.
  const afterwards = await outcome(invoke("size", bytes(3)));
  return {atLimit, overLimit, overLimitJson, hugeCall, before, after, afterwards};
});
</script>)";
    EngineApp app({{"/big.html", page}}, "big.html");
    ASSERT_EQ(app.run(), 0);
    const json& r = app.report();
    // The dump is cut short to keep a failure message readable.
    ASSERT_FALSE(r.contains("failure")) << r.dump().substr(0, 400);

    const json too_large = {413, R"("the call's arguments exceed 4194304 bytes")"};
    // The limit is inclusive: a body of exactly that size is still accepted.
    EXPECT_EQ(r["atLimit"], json({{"ok", true}, {"value", webshell::bridge::kMaxBodyBytes}}));
    EXPECT_EQ(r["overLimit"], too_large);
    EXPECT_EQ(r["overLimitJson"], too_large);
    EXPECT_EQ(r["hugeCall"], too_large);
    EXPECT_EQ(r["afterwards"], json({{"ok", true}, {"value", 3}}));

    // Only the calls within the limit reached the host.
    std::vector<std::string> keys;
    for (const auto& call : app.seen()) keys.push_back(call.key);
    // The three oversized calls are missing here, even the one whose key is "echo".
    EXPECT_EQ(keys, (std::vector<std::string>{"size", "memory", "memory", "size", "done"}));

    // What the host process's peak grew by while the huge call was taken and refused.
    // WebKitGTK hands a scheme handler the body only when all of it is in this process:
    // it holds two copies (the message that carried it and the form data made from it)
    // before the handler runs. Reading it whole on top of that took another 2x here.
    const long long growth_kib = r["after"]["peak"].get<long long>() - r["before"]["current"].get<long long>();
    std::printf("host peak memory growth during a %zu MiB call: %lld KiB\n", kHuge >> 20, growth_kib);
    // Two copies of 64 MiB are 131072 KiB, and the slack raises the bound to 147456 KiB. One more
    // full copy would make 196608 KiB and fail.
    const long long engine_kib = 2 * static_cast<long long>(kHuge >> 10);
    const long long ours_kib = 16 * 1024;  // the limit, and slack for the call's other work
    EXPECT_LT(growth_kib, engine_kib + ours_kib);

    const auto& counts = app.backend().call_counts();
    // Five calls reached the handler and three were refused for their size; refusals must be
    // finished as well.
    EXPECT_EQ(counts.received, 8u);
    EXPECT_EQ(counts.finished, 8u);
}

// The handler moves the call into held(), so it outlives the loop without an answer and the
// backend has to finish it when the loop ends.
TEST(EngineBridge, ACallStillOpenWhenTheLoopEndsIsFinishedWithAnErrorAndNeverAgain) {
    const std::string page = kPageHead + R"(<script>invoke("hold");</script>)";
    EngineApp app({{"/hold.html", page}}, "hold.html");
    ASSERT_EQ(app.run(), 0);
    ASSERT_TRUE(app.held().has_value());
    // Taken inside the handler, these counts show the call still open before the loop ended.
    EXPECT_EQ(app.counts_at_last_call().received, 1u);
    EXPECT_EQ(app.counts_at_last_call().in_flight(), 1u);

    const auto& counts = app.backend().call_counts();
    EXPECT_EQ(counts.received, 1u);
    EXPECT_EQ(counts.finished, 1u);
    EXPECT_EQ(counts.ended_unanswered, 1u);
    // An answer that comes after the loop finds the request finished already.
    app.held()->responder.resolve("too late");
    // Destroying the held call is a second chance to finish it by mistake, after the late answer,
    // so the count is checked after both.
    app.held().reset();
    EXPECT_EQ(counts.finished, 1u);
    EXPECT_EQ(counts.in_flight(), 0u);
}

}  // namespace
}  // namespace engine_test
