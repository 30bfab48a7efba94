// The fatal report on the Linux desktop: standard error, where a start from a terminal,
// the session's journal or a test sees it.
#include <iostream>

#include "fatal_report.hpp"

namespace tovarin {

void report_fatal(const std::string& message) { std::cerr << message << std::endl; }

}  // namespace tovarin
