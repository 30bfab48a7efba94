#pragma once

#include "webshell/context.hpp"
#include "webshell/error.hpp"

namespace tovarin {

// The record the shell is built from, with the package information, the images, the
// asset table and the permission set. Fails when a compiled-in value does not parse.
webshell::Result<webshell::Context> produce_context();

}  // namespace tovarin
