// The widget's host commands on the calling window: visibility, opacity, always on top.
#pragma once

#include "webshell/app.hpp"

namespace tovarin {

// The host commands web content may call: toggle_visibility, set_window_opacity and
// toggle_always_on_top, on the calling window. Answers the call and returns true for
// these names (compared byte for byte); returns false, leaving the call untouched, for
// any other, so that the shell answers "Command NAME not found".
bool dispatch_command(webshell::App& app, webshell::Invocation& call);

}  // namespace tovarin
