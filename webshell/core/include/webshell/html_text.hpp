// Filling page templates: text made safe for HTML, and placeholders replaced.
#pragma once

#include <string>
#include <string_view>

namespace webshell {

// `text` with the five characters that HTML gives meaning escaped, for element content
// and quoted attribute values alike.
std::string html_escape(std::string_view text);

// Every `from` in `text` replaced with `to`; the replacement is not searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace webshell
