// How the widget tells its user that it cannot go on.
#pragma once

#include "webshell/error.hpp"

namespace tovarin {

// Reports a failure that ends the process: its technical text on standard error, and
// where the program has no console (Windows) also a message box titled with the
// product's name that says in Korean what happened by the failure's kind (fatal_text.hpp),
// which the call waits for. The caller ends the process afterwards.
void report_fatal(const webshell::Error& failure);

}  // namespace tovarin
