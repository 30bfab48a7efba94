#pragma once

#include <string_view>

#include "webshell/error.hpp"
#include "webshell/ipc.hpp"

namespace tovarin {

// Decodes the required argument `key` of `command` as a 64-bit float. Integers, signed
// or unsigned, and fractions are accepted; anything else fails with the decoder's text:
// "command C missing required key K", or "invalid args `K` for command `C`: " and the
// mismatch.
webshell::Result<double> required_f64(const webshell::Invocation& call, std::string_view command,
                                      std::string_view key);

}  // namespace tovarin
