// The host commands through the shell's call path (permission decision, dispatcher,
// argument decoding, one reply), on the widget as its start routine assembles it on the
// headless backend, with native window operations failing on demand. Each call must
// answer exactly once, with the result or text the command's steps give, and change the
// window only as far as its steps succeeded.
//
// Input: a flags byte (bits 0-2: the native operation that fails, none for 0 and 7;
// bit 3: byte payload; bits 4-5: the key, 0 taking it from the input; bit 6: the call
// comes from the hosted, remote page), then the key up to the first newline when the
// input gives it, then the body (JSON arguments or bytes).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "headless_backend.hpp"
#include "start.hpp"
#include "webshell/bridge.hpp"

namespace {

using webshell::HeadlessBackend;
using Op = HeadlessBackend::Op;
using nlohmann::json;

constexpr const char* kProgram = "/opt/tovarin/tovarin-widget";
constexpr const char* kLocal = "tovarin://localhost";
constexpr const char* kRemote = "https://tovarin.dravenko.com";
constexpr std::string_view kNotImplemented = "window opacity not yet implemented (P1)";
constexpr std::string_view kInvalidOpacity = "invalid args `opacity` for command `set_window_opacity`: ";
// The order is part of the input format: flag values 1 to 6 pick these entries, so 1 is IsVisible
// and 6 is SetAlwaysOnTop. Reordering them changes what a saved input tests.
const Op kFaults[] = {Op::IsVisible, Op::Show, Op::Hide, Op::SetFocus, Op::IsAlwaysOnTop, Op::SetAlwaysOnTop};
// Key choices 1 to 3 pick these in order; choice 0 reads the key from the input instead.
const char* const kKeys[] = {"toggle_visibility", "toggle_always_on_top", "set_window_opacity"};

struct Widget {
    HeadlessBackend* backend = nullptr;
    std::unique_ptr<webshell::App> app;
};

// Builds the widget on the first call and returns the same one afterwards. It is never deleted,
// and its window state carries over from input to input, so the checks compare with the state just
// before each call instead of a fixed starting state.
Widget& widget() {
    static Widget* w = [] {
        auto* made = new Widget;
        auto backend = webshell::make_headless_backend();
        // The plain pointer is taken before ownership moves into the hook; moving a unique_ptr
        // leaves the object at the same address.
        made->backend = backend.get();
        static tovarin::StartHooks hooks;
        hooks.args = {kProgram};
        // A lambda holding the unique_ptr itself could not be copied; the shared_ptr around it
        // makes the hook copyable. The backend can be handed out once, and a second request gets
        // an error.
        hooks.make_backend = [b = std::make_shared<std::unique_ptr<HeadlessBackend>>(std::move(backend))]()
            -> webshell::Result<std::unique_ptr<webshell::Backend>> {
            if (!*b) return webshell::fail("the backend was taken already");
            return std::unique_ptr<webshell::Backend>(std::move(*b));
        };
        hooks.report_fatal = [](const webshell::Error& failure) {
            std::fprintf(stderr, "fatal: %s\n", failure.message.c_str());
        };
        hooks.end_process = [](int) { FUZZ_CHECK(false, "the widget ended the process"); };
        auto app = tovarin::assemble(hooks);
        FUZZ_CHECK(app.has_value(), "the widget could not be assembled");
        made->app = std::move(*app);
        made->backend->start(made->app->backend_host());
        return made;
    }();
    return *w;
}

struct State {
    bool visible, focused, always_on_top;
    bool operator==(const State&) const = default;
};

// Reads the three flags the checks compare. A missing window fails here, before the pointer is
// used.
State state_of(const HeadlessBackend& backend) {
    const auto* main = backend.window("main");
    FUZZ_CHECK(main != nullptr, "the window main is gone");
    return {main->visible, main->focused, main->always_on_top};
}

// True only for a failed reply whose value is exactly this text. The string test comes first
// because get would throw on another JSON type.
bool is_error(const webshell::Reply& r, std::string_view text) {
    return !r.ok && r.value.is_string() && r.value.get<std::string>() == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Widget& w = widget();
    const std::uint8_t flags = data[0];
    const unsigned fault_index = flags & 7;
    // Worked example: flags 0x13 give fault index 3, which is kFaults[2], Hide; bit 3 is clear, so
    // the body is JSON; the key choice is 1, toggle_visibility; bit 6 is clear, so the call is
    // local.
    const std::optional<Op> fault =
        fault_index >= 1 && fault_index <= 6 ? std::optional<Op>(kFaults[fault_index - 1]) : std::nullopt;
    const bool raw = flags & 8;
    const unsigned key_choice = (flags >> 4) & 3;
    bool remote = flags & 0x40;

    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string key;
    if (key_choice == 0) {
        // Without a newline the whole rest is the key and the body is empty. An empty body is not
        // valid JSON, so such an input goes on only as a byte payload.
        const std::size_t nl = rest.find('\n');
        key = std::string(rest.substr(0, nl));
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    } else {
        key = kKeys[key_choice - 1];
    }
    webshell::Payload payload;
    if (raw) {
        payload = std::vector<std::uint8_t>(rest.begin(), rest.end());
    } else {
        auto args = json::parse(rest.begin(), rest.end(), nullptr, false);
        if (args.is_discarded()) return 0;  // refused by the request decoding before any call
        payload = std::move(args);
    }
    // Facility operations of local content would change the widget for later inputs;
    // they are sent from the remote page, which must be refused them all.
    if (key.starts_with("plugin:")) remote = true;

    // The index makes the text differ for each fault, so a matching reply shows that this very
    // fault was passed on.
    const std::string fault_text = "the window system refused (" + std::to_string(fault_index) + ")";
    if (fault) w.backend->inject_fault(*fault, fault_text);
    const State before = state_of(*w.backend);
    // The call takes the payload by move, so the arguments needed for the opacity checks are
    // copied first.
    const json args_copy = raw ? json() : std::get<json>(payload);
    const auto reply = w.backend->call(key, std::move(payload), "main", remote ? kRemote : kLocal);
    // The backend is shared by all inputs, so a fault left in place would also hit later ones.
    if (fault) w.backend->clear_fault(*fault);
    const State after = state_of(*w.backend);

    const auto unsettled = w.backend->unsettled_calls();
    FUZZ_CHECK(unsettled.empty(), "a call did not get exactly one reply");
    w.backend->forget_calls();
    // Every reply travels as JSON.
    const auto wire = webshell::bridge::encode_reply(reply);
    FUZZ_CHECK(!json::parse(wire.body, nullptr, false).is_discarded(), "a reply is not JSON on the wire");

    // The refusal must come before anything else: the same text is expected for known and unknown
    // names, and an injected fault must not show in the reply.
    if (remote) {
        FUZZ_CHECK(is_error(reply, "Command " + key + " not allowed by ACL"), "the remote page was not refused");
        FUZZ_CHECK(after == before, "a refused call changed the window");
        return 0;
    }
    // The checks go by the key's text, so a command name spelled out in the input is held to the
    // same rules as one picked by number. The expected steps are the visibility query, then either
    // hide, or show followed by focus. A fault in an operation off that path, such as Show while
    // the window is visible, must not alter the result.
    if (key == "toggle_visibility") {
        if (fault == Op::IsVisible) {
            FUZZ_CHECK(is_error(reply, fault_text) && after == before, "a failed query did not stop the toggle");
        } else if (before.visible) {
            if (fault == Op::Hide) {
                FUZZ_CHECK(is_error(reply, fault_text) && after == before, "a failed hide was not answered");
            } else {
                FUZZ_CHECK(reply.ok && reply.value == json(false) && !after.visible, "hiding did not answer false");
            }
        } else if (fault == Op::Show) {
            // Focus is requested only after a successful show, so here it must be as it was.
            FUZZ_CHECK(is_error(reply, fault_text) && !after.visible && after.focused == before.focused,
                       "a failed show was not answered, or focus followed it");
        } else if (fault == Op::SetFocus) {
            // The show has already taken effect when focus fails, and it is not undone: the caller
            // gets an error although the window is now visible.
            FUZZ_CHECK(is_error(reply, fault_text) && after.visible, "a failed focus was not answered");
        } else {
            FUZZ_CHECK(reply.ok && reply.value == json(true) && after.visible && after.focused,
                       "showing did not answer true with the window shown and focused");
        }
        FUZZ_CHECK(after.always_on_top == before.always_on_top, "toggling visibility changed always-on-top");
    } else if (key == "toggle_always_on_top") {
        // The query and the change both come before any visible effect, so a failure in either
        // leaves the whole state as it was.
        if (fault == Op::IsAlwaysOnTop || fault == Op::SetAlwaysOnTop) {
            FUZZ_CHECK(is_error(reply, fault_text) && after == before, "a failed step was not answered");
        } else {
            FUZZ_CHECK(reply.ok && reply.value == json(!before.always_on_top) &&
                           after.always_on_top == !before.always_on_top,
                       "always-on-top did not answer its new state");
        }
        FUZZ_CHECK(after.visible == before.visible, "toggling always-on-top changed visibility");
    } else if (key == "set_window_opacity") {
        // Holds for every payload, valid or not, since no branch below expects a window change.
        FUZZ_CHECK(after == before, "set_window_opacity touched the window");
        // Points into args_copy, or is null when there is no such key. The object test guards
        // contains, so an array such as [0.5] counts as a missing key, while {"opacity": null}
        // counts as present with the wrong type.
        const json* opacity = !raw && args_copy.is_object() && args_copy.contains("opacity") ? &args_copy["opacity"]
                                                                                           : nullptr;
        // Only the start of the message is compared; the decoder's own detail after it may vary.
        if (raw) {
            FUZZ_CHECK(!reply.ok && reply.value.is_string() &&
                           reply.value.get<std::string>().starts_with(kInvalidOpacity),
                       "a byte payload was not refused by the decoder");
        } else if (!opacity) {
            FUZZ_CHECK(is_error(reply, "command set_window_opacity missing required key opacity"),
                       "a missing opacity was not named");
        } else if (opacity->is_number()) {
            // Any number gets this answer, whatever its size: 5 and -1 are expected to pass the
            // decoder just as 0.5 does.
            FUZZ_CHECK(is_error(reply, kNotImplemented), "a valid opacity did not get the not-implemented text");
        } else {
            FUZZ_CHECK(!reply.ok && reply.value.is_string() &&
                           reply.value.get<std::string>().starts_with(kInvalidOpacity),
                       "an opacity of another type was not refused as invalid");
        }
    } else {
        // Also covers the empty key. Names starting with "plugin:" never get here, because they
        // were sent as remote and returned above.
        FUZZ_CHECK(is_error(reply, "Command " + key + " not found"), "an unknown name was not answered as such");
        FUZZ_CHECK(after == before, "an unknown name changed the window");
    }
    return 0;
}
