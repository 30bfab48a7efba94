// The record the shell is built from: the compiled-in tables, the widget's local origin and its invoke name.
#pragma once

#include "webshell/context.hpp"
#include "webshell/error.hpp"

#include <string_view>

namespace tovarin {

// The widget's own origin: its embedded pages are served here, and only calls from here
// reach the host commands.
inline webshell::LocalOrigin local_origin() { return {"tovarin", "localhost"}; }
// The page-side function through which local pages call the host.
inline constexpr std::string_view kInvokeName = "__TOVARIN_INVOKE__";

// The record the shell is built from, with the package information, the images, the
// asset table and the permission set. Fails when a compiled-in value does not parse.
webshell::Result<webshell::Context> produce_context();

}  // namespace tovarin
