// The download-name rules on arbitrary text. The whole input is the suggested name; its
// first two bytes also give the number for numbered. Split at its first two NUL bytes it
// is the configured download folder and the home folder; without a NUL byte no folder is
// configured (the callers pass C strings, so neither path ever holds a NUL). Checks:
// - safe_name gives one visible path segment: not empty, valid UTF-8, no separator, no
//   control or text-direction character, no leading or trailing dot or blank, at most
//   kMaxNameBytes, never "." or ".."; a name that is such a segment already comes back as
//   it is, so safe_name changes nothing in its own result;
// - numbered(name, n) on a safe name, n below free_name's 1000 attempts: the name itself
//   for 0, else " (n)" before the extension, still one safe path segment within the 255
//   bytes a Linux file name may take;
// - download_folder gives exactly the configured folder, normalised (absolute; no ".",
//   ".." or empty segments; no trailing slash) when it is neither home nor above home, and
//   refuses every other case. It is also asked for home + "/" + configured, where ".."
//   segments climb back out of home.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "webshell/download_name.hpp"

namespace {

namespace downloads = webshell::downloads;

constexpr std::size_t kMaxFileNameBytes = 255;
constexpr unsigned kAttempts = 1000;

// The code points of valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF),
// or nothing.
std::optional<std::vector<char32_t>> decode(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t code;
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        out.push_back(code);
        i += length;
    }
    return out;
}

// What safe_name removes: C0, DEL and C1 controls, and the invisible format characters
// that reorder or hide text (marks, embeddings, overrides, isolates, the byte order mark).
bool removed_character(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kRemoved[] = {{0x00, 0x1F},     {0x7F, 0x9F},     {0x061C, 0x061C}, {0x180E, 0x180E},
                                         {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0xFEFF, 0xFEFF}};
    return std::ranges::any_of(kRemoved, [c](const Range& r) { return c >= r.first && c <= r.last; });
}

bool dot_or_blank(char c) { return c == '.' || c == ' '; }

// Why `name` is not one safe path segment of at most `max_bytes` bytes; nothing when it is.
const char* unsafe_part(std::string_view name, std::size_t max_bytes) {
    if (name.empty()) return "the name is empty";
    if (name.size() > max_bytes) return "the name is too long";
    if (name == "." || name == "..") return "the name is a dot segment";
    if (name.find_first_of("/\\") != std::string_view::npos) return "the name holds a separator";
    if (dot_or_blank(name.front())) return "the name starts with a dot or blank";
    if (dot_or_blank(name.back())) return "the name ends in a dot or blank";
    const auto codes = decode(name);
    if (!codes) return "the name is not valid UTF-8";
    if (std::ranges::any_of(*codes, removed_character)) return "the name holds a control or direction character";
    return nullptr;
}

void check_safe_name(std::string_view suggested) {
    const std::string name = downloads::safe_name(suggested);
    const char* why = unsafe_part(name, downloads::kMaxNameBytes);
    FUZZ_CHECK(why == nullptr, why);
    FUZZ_CHECK(downloads::safe_name(name) == name, "safe_name changes its own result");
    if (unsafe_part(suggested, downloads::kMaxNameBytes) == nullptr)
        FUZZ_CHECK(name == suggested, "safe_name changed a name that was safe already");
}

void check_numbered(const std::string& name, unsigned n) {
    const std::string numbered = downloads::numbered(name, n);
    if (n == 0) {
        FUZZ_CHECK(numbered == name, "numbered with 0 is not the name itself");
        return;
    }
    FUZZ_CHECK(numbered != name, "numbered gives the name itself");
    const std::string mark = " (" + std::to_string(n) + ")";
    // A safe name never starts with a dot, so any last dot starts an extension.
    const std::size_t dot = std::min(name.rfind('.'), name.size());
    FUZZ_CHECK(numbered == name.substr(0, dot) + mark + name.substr(dot), "the number is not before the extension");
    const char* why = unsafe_part(numbered, kMaxFileNameBytes);
    FUZZ_CHECK(why == nullptr, why);
}

// The segments of an absolute path, with "." and ".." resolved on the text alone (no links followed).
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const std::size_t slash = std::min(path.find('/'), path.size());
        const std::string_view segment = path.substr(0, slash);
        path.remove_prefix(std::min(slash + 1, path.size()));
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(segment);
    }
    return out;
}

bool absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The prefix test, segment by segment: is `folder` home or above it?
bool at_or_above(const std::vector<std::string_view>& folder, const std::vector<std::string_view>& home) {
    return folder.size() <= home.size() && std::ranges::equal(folder, home | std::views::take(folder.size()));
}

std::optional<std::string> expected_folder(std::optional<std::string_view> configured, std::string_view home) {
    if (!configured || !absolute(*configured) || !absolute(home)) return std::nullopt;
    const auto folder = segments(*configured);
    if (at_or_above(folder, segments(home))) return std::nullopt;
    std::string out;
    for (const auto segment : folder) out += "/" + std::string(segment);
    return out;
}

void check_download_folder(std::optional<std::string_view> configured, std::string_view home) {
    const auto folder = downloads::download_folder(configured, home);
    const auto expected = expected_folder(configured, home);
    if (!folder) {
        FUZZ_CHECK(!folder.error().message.empty(), "a refusal without a reason");
        FUZZ_CHECK(!expected, "a folder neither at nor above home was refused");
        return;
    }
    const std::string& path = *folder;
    FUZZ_CHECK(absolute(path), "the download folder is not absolute");
    FUZZ_CHECK(path.size() == 1 || path.back() != '/', "the download folder ends in a slash");
    for (std::size_t start = 1; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..", "the download folder has an empty or dot segment");
        start = end + 1;
    }
    FUZZ_CHECK(!at_or_above(segments(path), segments(home)), "the download folder is home or above it");
    FUZZ_CHECK(expected && path == *expected, "the download folder is not the configured one, normalised");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    check_safe_name(input);

    const unsigned n = size < 2 ? static_cast<unsigned>(size) : (data[0] | data[1] << 8) % kAttempts;
    check_numbered(downloads::safe_name(input), n);

    const std::size_t first = input.find('\0');
    if (first == std::string_view::npos) {
        check_download_folder(std::nullopt, input);
        return 0;
    }
    const std::string_view configured = input.substr(0, first);
    std::string_view home = input.substr(first + 1);
    home = home.substr(0, home.find('\0'));
    check_download_folder(configured, home);
    const std::string below = std::string(home) + "/" + std::string(configured);
    check_download_folder(below, home);
    return 0;
}
