// The Korean page shown when the hosted application cannot be reached, with a retry button.
#pragma once

#include <string>

#include "webshell/load_outcome.hpp"

namespace tovarin {

// The widget's own page for a hosted application that cannot be reached: Korean, in the
// loading page's look, with a retry button that loads the failed address again. Needs
// nothing from the network.
std::string offline_page(const webshell::ErrorPageRequest& request);

}  // namespace tovarin
