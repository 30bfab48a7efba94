// Shell-style wildcard matching, as scope patterns use it.
#include "webshell/glob.hpp"

namespace webshell {
namespace {

// Matches one bracket set at pattern[p] (which is '['); returns the index after it,
// or 0 when the bracket is not closed (then '[' is literal).
std::size_t match_set(std::string_view pattern, std::size_t p, char ch, bool& matched) {
    // Ranges compare byte values; plain char is signed here, which would empty "[\x01-\xff]".
    auto byte = [](char b) { return static_cast<unsigned char>(b); };
    const unsigned char c = byte(ch);
    std::size_t i = p + 1;
    bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate) ++i;
    bool hit = false;
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        unsigned char lo = byte(pattern[i]);
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            if (c >= lo && c <= byte(pattern[i + 2])) hit = true;
            i += 3;
        } else {
            if (c == lo) hit = true;
            ++i;
        }
    }
    if (i >= pattern.size()) return 0;
    matched = hit != negate;
    return i + 1;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                star_p = ++p;
                star_t = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (pc == '[') {
                bool matched = false;
                std::size_t next = match_set(pattern, p, text[t], matched);
                if (next != 0) {
                    if (matched) {
                        p = next;
                        ++t;
                        continue;
                    }
                } else if (text[t] == '[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else if (pc == text[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        if (star_p == std::string_view::npos) return false;
        p = star_p;
        t = ++star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace webshell
