// The widget's log: opened once the record is known, with the start line first.
#pragma once

#include <string>
#include <vector>

#include "webshell/context.hpp"

namespace tovarin {

// Opens the log in the system's folder for it (log_folder.hpp) and writes the start
// line: product, version, the arguments after the program. TOVARIN_LOG=debug in the
// environment adds the debug lines. A log that cannot be opened is said once on
// standard error; the widget runs on without it.
void open_log(const webshell::Context& context, const std::vector<std::string>& args);

}  // namespace tovarin
