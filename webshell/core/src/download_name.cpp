// Where a download from web content may be saved, and under which name: pure text rules; the backend asks the user and writes the file.
#include "webshell/download_name.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace webshell::downloads {
namespace {

constexpr std::size_t kMaxExtensionBytes = 16;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Characters that never belong in a shown file name: C0 and C1 controls, and the
// invisible format characters that can reorder or hide what the user reads (a
// right-to-left override makes "txt.exe" look like "exe.txt").
bool hidden_or_control(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// One UTF-8 sequence at text[i]: its length, or 0 when the bytes there are not valid
// UTF-8 (overlong forms and surrogates included).
std::size_t sequence_at(std::string_view text, std::size_t i, std::uint32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// The last part of a path that is not empty.
std::string_view last_part(std::string_view text) {
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
    const auto slash = text.find_last_of("/\\");
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::string clean(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = sequence_at(text, i, code);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (!hidden_or_control(code)) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

bool blank_or_dot(char c) { return c == ' ' || c == '.'; }

void trim(std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && blank_or_dot(text[start])) ++start;
    text.erase(0, start);
    while (!text.empty() && blank_or_dot(text.back())) text.pop_back();
}

// Where the extension starts: the last dot, unless it is the first character.
std::size_t extension_start(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
void cut(std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

std::filesystem::path normal(std::string_view path) {
    auto p = std::filesystem::path(path).lexically_normal();
    // "/a/b/" and "/a/b" are the same folder.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

}  // namespace

std::string safe_name(std::string_view suggested) {
    std::string name = clean(last_part(suggested));
    trim(name);
    if (name.size() > kMaxNameBytes) {
        const std::size_t dot = extension_start(name);
        std::string extension = name.size() - dot <= kMaxExtensionBytes ? name.substr(dot) : std::string();
        std::string stem = name.substr(0, name.size() - extension.size());
        cut(stem, kMaxNameBytes - extension.size());
        while (!stem.empty() && blank_or_dot(stem.back())) stem.pop_back();
        name = stem + extension;
    }
    return name.empty() ? std::string(kFallbackName) : name;
}

std::string numbered(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    const std::size_t dot = extension_start(name);
    return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(name.substr(dot));
}

Result<std::string> free_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                              unsigned attempts) {
    for (unsigned n = 0; n < attempts; ++n) {
        std::string candidate = numbered(name, n);
        if (!taken(candidate)) return candidate;
    }
    return fail("no free name for \"" + std::string(name) + "\" after " + std::to_string(attempts) + " tries");
}

Result<std::string> download_folder(std::optional<std::string_view> configured, std::string_view home) {
    if (!configured || configured->empty()) return fail("no download folder is configured");
    const auto folder = normal(*configured);
    if (!folder.is_absolute()) return fail("the download folder \"" + std::string(*configured) + "\" is not absolute");
    const auto home_path = normal(home);
    if (!home_path.is_absolute())
        return fail("the home folder \"" + std::string(home) + "\" is not absolute, so no download folder can be trusted");
    // Home itself or any folder above it: downloads would sit beside the user's settings.
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), home_path.begin(), home_path.end());
    if (end == folder.end())
        return fail("the download folder \"" + folder.string() + "\" is the home folder or above it");
    return folder.string();
}

}  // namespace webshell::downloads
