// The fatal report on the Linux desktop: standard error, where a start from a terminal,
// the session's journal or a test sees it.
#include <iostream>

#include "fatal_report.hpp"
#include "fatal_text.hpp"

namespace tovarin {

void report_fatal(const webshell::Error& failure) { std::cerr << fatal_log_line(failure) << std::endl; }

}  // namespace tovarin
