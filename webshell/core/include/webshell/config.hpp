// The application's self-description: window definitions, tray icon, security settings, package information.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "webshell/error.hpp"
#include "webshell/local_origin.hpp"
#include "webshell/semver.hpp"
#include "webshell/url.hpp"

namespace webshell {

// Where a window's web view gets its first page.
struct WindowUrl {
    // classify_window_url picks the kind from how the text parses: http and https give External,
    // any other address that parses gives CustomProtocol, and text that does not parse gives App.
    // A bare "index.html" has no scheme, so it ends up as App.
    enum class Kind { External, CustomProtocol, App };
    // Decides which of the two members below holds the value, so set it together with that member.
    // With only `url` filled in, the kind stays App and text() returns the empty path.
    Kind kind = Kind::App;
    Url url;           // External and CustomProtocol
    std::string path;  // App: a path inside the embedded content

    // An App path comes back exactly as stored. The other kinds are written out again from the
    // parsed address, so the result can differ in spelling from the text in the definition.
    std::string text() const { return kind == Kind::App ? path : url.serialize(); }
};

// http/https addresses are external, other parsable addresses are custom-protocol
// pages, anything that does not parse is a path inside the embedded content.
WindowUrl classify_window_url(std::string_view text);

// The address a window's first page has in an engine that serves the embedded content
// under `local`.
std::string start_address(const WindowUrl& url, const LocalOrigin& local);

// The fields of a window definition that share one handling: name in the definition
// format, member, kind. Kept in one list so reading, writing and code generation agree.
#define WEBSHELL_WINDOW_FIELDS(X)                                            \
    X("label", label, Text)                                                  \
    X("create", create, Flag)                                                \
    X("title", title, Text)                                                  \
    X("width", width, Number)                                                \
    X("height", height, Number)                                              \
    X("minWidth", min_width, OptNumber)                                      \
    X("minHeight", min_height, OptNumber)                                    \
    X("maxWidth", max_width, OptNumber)                                      \
    X("maxHeight", max_height, OptNumber)                                    \
    X("x", x, OptNumber)                                                     \
    X("y", y, OptNumber)                                                     \
    X("center", center, Flag)                                                \
    X("preventOverflow", prevent_overflow, OptJson)                          \
    X("resizable", resizable, Flag)                                          \
    X("maximizable", maximizable, Flag)                                      \
    X("minimizable", minimizable, Flag)                                      \
    X("closable", closable, Flag)                                            \
    X("fullscreen", fullscreen, Flag)                                        \
    X("maximized", maximized, Flag)                                          \
    X("focus", focus, Flag)                                                  \
    X("focusable", focusable, Flag)                                          \
    X("visible", visible, Flag)                                              \
    X("decorations", decorations, Flag)                                      \
    X("transparent", transparent, Flag)                                      \
    X("shadow", shadow, Flag)                                                \
    X("alwaysOnTop", always_on_top, Flag)                                    \
    X("alwaysOnBottom", always_on_bottom, Flag)                              \
    X("skipTaskbar", skip_taskbar, Flag)                                     \
    X("visibleOnAllWorkspaces", visible_on_all_workspaces, Flag)             \
    X("contentProtected", content_protected, Flag)                           \
    X("theme", theme, OptText)                                               \
    X("backgroundColor", background_color, OptText)                          \
    X("windowEffects", window_effects, OptJson)                              \
    X("windowClassname", window_classname, OptText)                          \
    X("parent", parent, OptText)                                             \
    X("userAgent", user_agent, OptText)                                      \
    X("additionalBrowserArgs", additional_browser_args, OptText)             \
    X("proxyUrl", proxy_url, OptText)                                        \
    X("dataDirectory", data_directory, OptText)                              \
    X("dataStoreIdentifier", data_store_identifier, OptJson)                 \
    X("incognito", incognito, Flag)                                          \
    X("devtools", devtools, OptFlag)                                         \
    X("javascriptDisabled", javascript_disabled, Flag)                       \
    X("dragDropEnabled", drag_drop_enabled, Flag)                            \
    X("zoomHotkeysEnabled", zoom_hotkeys_enabled, Flag)                      \
    X("browserExtensionsEnabled", browser_extensions_enabled, Flag)          \
    X("useHttpsScheme", use_https_scheme, Flag)                              \
    X("backgroundThrottling", background_throttling, OptText)                \
    X("scrollBarStyle", scroll_bar_style, Text)                              \
    X("generalAutofillEnabled", general_autofill_enabled, Flag)              \
    X("titleBarStyle", title_bar_style, Text)                                \
    X("trafficLightPosition", traffic_light_position, OptJson)               \
    X("hiddenTitle", hidden_title, Flag)                                     \
    X("acceptFirstMouse", accept_first_mouse, Flag)                          \
    X("tabbingIdentifier", tabbing_identifier, OptText)                      \
    X("allowLinkPreview", allow_link_preview, Flag)                          \
    X("disableInputAccessoryView", disable_input_accessory_view, Flag)       \
    X("activityName", activity_name, OptText)                                \
    X("createdByActivityName", created_by_activity_name, OptText)            \
    X("requestedBySceneIdentifier", requested_by_scene_identifier, OptText)

// One window definition. Defaults are the shell's; a definition overrides them.
// Optional structured values the shell does not act on are kept as JSON text.
struct WindowConfig {
    // Not in WEBSHELL_WINDOW_FIELDS, since none of the kinds there fits a WindowUrl. Code that
    // walks the list has to handle this member separately.
    WindowUrl url;  // "url"; defaults to the embedded "index.html"
    // The core finds windows by label, so at most one definition can rely on this default: two
    // that leave the label out would both be "main".
    std::string label = "main";
    bool create = true;
    std::string title = "";
    // Each dimension falls back on its own: a definition that gives only a width of 1024 describes
    // a 1024 x 600 window.
    double width = 800;
    double height = 600;
    // An empty optional means not given, which is different from 0: an x of 0 is a real position.
    // Each is set independently, so a reader must cope with a minimum without a maximum, or an x
    // without a y.
    std::optional<double> min_width, min_height, max_width, max_height, x, y;
    bool center = false;
    // JSON text, not a plain string: a value of true is held as the four characters "true". The
    // C++ type is the same as for `theme`; only the kind in the field list (OptJson against
    // OptText) tells them apart.
    std::optional<std::string> prevent_overflow;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    // Backend::create_window shows the window only if `visible` is set. A window that starts
    // hidden must be shown before it can be given the focus, because the core checks visibility
    // before it calls Backend::set_focus.
    bool fullscreen = false, maximized = false, focus = true, focusable = true, visible = true;
    bool decorations = true, transparent = false, shadow = true;
    bool always_on_top = false, always_on_bottom = false, skip_taskbar = false;
    bool visible_on_all_workspaces = false, content_protected = false;
    // `window_effects` is JSON text (OptJson), while its neighbours in this declaration are plain
    // text (OptText). Don't treat them alike because they share a type.
    std::optional<std::string> theme, background_color, window_effects, window_classname, parent;
    std::optional<std::string> user_agent, additional_browser_args, proxy_url, data_directory;
    // JSON text as well, unlike the plain strings declared just above.
    std::optional<std::string> data_store_identifier;
    bool incognito = false;
    // Has three states: unset, on and off. Testing the optional itself only tells whether a value
    // was given, so `if (devtools)` also holds for an explicit false; read the contained value to
    // learn the setting.
    std::optional<bool> devtools;
    bool javascript_disabled = false, drag_drop_enabled = true, zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false, use_https_scheme = false;
    std::optional<std::string> background_throttling;
    // Kept as a word rather than an enum, so an unfamiliar value is carried along unchanged and
    // code acting on it compares text. It is not optional: leaving it out of a definition reads
    // the same as writing "default".
    std::string scroll_bar_style = "default";
    bool general_autofill_enabled = true;
    std::string title_bar_style = "visible";
    // Kept as JSON text rather than as a Position, so its coordinates are not available without
    // parsing it.
    std::optional<std::string> traffic_light_position;
    bool hidden_title = false, accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    bool allow_link_preview = true, disable_input_accessory_view = false;
    // A new field needs both a member in this struct and a line in WEBSHELL_WINDOW_FIELDS whose
    // kind fits its type. With the member alone, code expanded from the list neither reads nor
    // writes it.
    std::optional<std::string> activity_name, created_by_activity_name, requested_by_scene_identifier;
};

// The tray icon as the definition describes it. A backend takes a TraySpec instead, which carries
// a loaded Image and a menu, so the picture has to be loaded from its path before an icon can be
// created.
struct TrayIconConfig {
    std::string icon_path;
    // Optional here but a plain string in TraySpec, so an id has to be chosen when the definition
    // gives none.
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
    // TraySpec has no counterpart, so a backend does not learn of this setting through it.
    bool icon_as_template = false;
    // Separate from `show_menu_on_left_click`, though TraySpec has a single flag for this
    // behaviour. Both start as true, and turning one off leaves the other on.
    bool menu_on_left_click = true;
    bool show_menu_on_left_click = true;
};

struct SecurityConfig {
    std::optional<std::string> csp;  // content-security policy; none means no hashes are made
};

// The application's built-in self-description.
struct AppConfig {
    std::string product_name;
    // Plain text, unlike PackageInfo::version, so it must be parsed before versions can be
    // compared by precedence.
    std::string version;
    // Backends receive the application's identifier in WebviewSetup, where it names the engine's
    // data folders, and in TraySpec. Changing it between releases makes the engine use different
    // folders, so pages no longer find what they stored before.
    std::string identifier;
    std::vector<WindowConfig> windows;
    // Empty means no icon is defined. That is not the same as a default TrayIconConfig, which is
    // present but has an empty `icon_path`.
    std::optional<TrayIconConfig> tray_icon;
    bool page_global_api = false;  // never publish facility operations on the page's global object
    SecurityConfig security;
    std::string web_content_source;
    // Each name occurs once, and iteration follows the sorted names, not the order in the
    // definition. The settings are unparsed, so whoever uses an entry must parse it and deal with
    // malformed text.
    std::map<std::string, std::string> facilities;  // facility name -> settings as JSON text
    std::vector<std::string> packaging_icons;
};

struct PackageInfo {
    std::string name;
    // Already parsed, so code holding a PackageInfo need not handle a malformed version.
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

}  // namespace webshell
