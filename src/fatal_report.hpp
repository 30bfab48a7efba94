// How the widget tells its user that it cannot go on.
#pragma once

#include <string>

namespace tovarin {

// Reports a failure that ends the process: on standard error, and where the program has
// no console (Windows) also in a message box titled with the product's name, which the
// call waits for. The caller ends the process afterwards.
void report_fatal(const std::string& message);

}  // namespace tovarin
