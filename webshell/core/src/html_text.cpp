// Filling page templates: text made safe for HTML, and placeholders replaced.
#include "webshell/html_text.hpp"

namespace webshell {

// Works in one pass over the input, so the ampersands it inserts are not escaped again: <b>
// becomes &lt;b&gt;.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The search resumes behind the inserted text, so a replacement containing `from` does not loop.
// `from` must not be empty, as it would match forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace webshell
