// The shell's own facilities: window and app operations, and the built-in groups it does not implement.
#include <algorithm>
#include <iterator>

#include "webshell/app.hpp"
#include "webshell/call_answer.hpp"
#include "webshell/call_args.hpp"
#include "webshell/version.hpp"

namespace webshell {
namespace {

using nlohmann::json;

// Answers calls to the shell's built-in facilities. Each invoke gets an operation name and returns
// true when it has dealt with the call through the responder, or false, with the responder
// untouched, when it does not know the operation. Window operations come from one table and run on
// the calling window, while the application's identity is read from its context. Groups without an
// implementation are registered by name and turn down every operation.
json size_json(const Size& s) { return json{{"width", s.width}, {"height", s.height}}; }
json position_json(const Position& p) { return json{{"x", p.x}, {"y", p.y}}; }

// The window operations web content may call, each on the calling window: one table,
// looked up once per call.
struct WindowOperation {
    std::string_view name;
    // A plain function pointer keeps the table constexpr, so the lambdas in it must not capture
    // anything. The operation's name is handed on for the argument readers.
    void (*run)(const Window& w, Invocation& call, std::string_view op);
};

// Taking the method as a template argument lets the lambda use it without a capture. It suits
// window methods called without arguments, actions such as show as well as questions such as
// is_visible.
template <auto Get>
constexpr WindowOperation query(std::string_view name) {
    return {name, [](const Window& w, Invocation& call, std::string_view) { answer(call.responder, (w.*Get)()); }};
}

// For results that need a JSON shape of their own: Encode is handed to answer along with the
// result, so an 800 by 600 size can go out as an object with width and height.
template <auto Get, auto Encode>
constexpr WindowOperation query_as(std::string_view name) {
    return {name, [](const Window& w, Invocation& call, std::string_view) {
                answer(call.responder, (w.*Get)(), Encode);
            }};
}

// The flag picks both the argument names and the setter: width and height for true, x and y for
// false. Both numbers are read before anything is set, so a bad second one leaves the window
// unchanged. If both are bad, the first is reported.
void set_pair(const Window& w, Invocation& call, std::string_view op, bool size) {
    const Responder& r = call.responder;
    auto a = required_f64(call, op, size ? "width" : "x");
    auto b = required_f64(call, op, size ? "height" : "y");
    if (!a) r.reject(a.error().message);
    else if (!b) r.reject(b.error().message);
    else if (size) answer(r, w.set_size({*a, *b}));
    else answer(r, w.set_position({*a, *b}));
}

// An entry here is all it takes to make an operation reachable through WindowFacility::invoke.
// Names are compared exactly and the first match wins, so each must be unique.
constexpr WindowOperation kWindowOperations[] = {
    query<&Window::show>("show"),
    query<&Window::hide>("hide"),
    query<&Window::set_focus>("set_focus"),
    query<&Window::is_focused>("is_focused"),
    query<&Window::is_visible>("is_visible"),
    query<&Window::is_always_on_top>("is_always_on_top"),
    {"set_always_on_top",
     [](const Window& w, Invocation& call, std::string_view op) {
         auto on = required_bool(call, op, "value");
         if (!on) call.responder.reject(on.error().message);
         else answer(call.responder, w.set_always_on_top(*on));
     }},
    query<&Window::close>("close"),
    query<&Window::minimize>("minimize"),
    query<&Window::maximize>("maximize"),
    query<&Window::unmaximize>("unmaximize"),
    query<&Window::is_minimized>("is_minimized"),
    query<&Window::is_maximized>("is_maximized"),
    {"set_size", [](const Window& w, Invocation& call, std::string_view op) { set_pair(w, call, op, true); }},
    {"set_position", [](const Window& w, Invocation& call, std::string_view op) { set_pair(w, call, op, false); }},
    query<&Window::title>("title"),
    query_as<&Window::inner_size, &size_json>("inner_size"),
    query_as<&Window::outer_size, &size_json>("outer_size"),
    query_as<&Window::outer_position, &position_json>("outer_position"),
    query<&Window::scale_factor>("scale_factor"),
};

class WindowFacility final : public Facility {
public:
    std::string_view name() const override { return "window"; }

    bool invoke(App& app, std::string_view op, Invocation& call) override {
        // Handled ahead of the table because it concerns the whole application and needs no
        // calling window.
        if (op == "get_all_windows") {
            call.responder.resolve(app.window_labels());
            return true;
        }
        const auto* found = std::find_if(std::begin(kWindowOperations), std::end(kWindowOperations),
                                         [op](const WindowOperation& o) { return o.name == op; });
        // An unknown operation returns false before any window is looked up. A missing window is
        // instead a rejection with true, since the operation exists but has nothing to run on.
        if (found == std::end(kWindowOperations)) return false;
        // The window comes from the call's own label, not from an argument, so the table's
        // operations cannot be pointed at another window.
        auto window = app.get_window(call.window_label);
        if (!window)
            call.responder.reject("window " + call.window_label + " not found");
        else
            found->run(*window, call, op);
        return true;
    }
};

// The application's identity as the package information gives it.
class AppFacility final : public Facility {
public:
    std::string_view name() const override { return "app"; }

    bool invoke(App& app, std::string_view op, Invocation& call) override {
        const auto& ctx = app.context();
        if (op == "name") call.responder.resolve(ctx.package.name);
        else if (op == "version") call.responder.resolve(ctx.package.version.to_string());
        else if (op == "identifier") call.responder.resolve(ctx.config.identifier);
        else if (op == "shell_version") call.responder.resolve(std::string(kShellVersion));
        else return false;
        return true;
    }
};

// A built-in group whose operations this shell does not implement.
class UnimplementedFacility final : public Facility {
public:
    explicit UnimplementedFacility(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }
    bool invoke(App&, std::string_view, Invocation&) override { return false; }

private:
    // A view, not a copy: the text must outlive the facility, as the string literals given in
    // builtin_facilities do.
    std::string_view name_;
};

}  // namespace

std::vector<std::unique_ptr<Facility>> builtin_facilities() {
    std::vector<std::unique_ptr<Facility>> out;
    out.push_back(std::make_unique<AppFacility>());
    out.push_back(std::make_unique<WindowFacility>());
    for (std::string_view name : {"event", "image", "menu", "path", "resources", "tray", "webview"})
        out.push_back(std::make_unique<UnimplementedFacility>(name));
    return out;
}

}  // namespace webshell
