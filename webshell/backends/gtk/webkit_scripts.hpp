#pragma once

#include <string>
#include <string_view>

namespace webshell::gtk {

// Defines the non-enumerable window.__TOVARIN_INVOKE__(key, args): one fetch POST to
// the call endpoint per call, resolving with the JSON reply or rejecting with the
// error text. Runs at document start in every frame, before page script.
std::string_view bridge_script();

// `script` wrapped so that it runs only in the shell's own local content.
std::string local_only(std::string_view script);

}  // namespace webshell::gtk
