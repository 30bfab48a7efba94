// The embedded page script that hands clicks on new-window links to the opener.
#pragma once

#include <string_view>

namespace tovarin::opener::detail {

// The link-click page script (link_click.js), embedded at build time.
std::string_view link_click_script();

}  // namespace tovarin::opener::detail
