// Semantic version numbers: parsing and printing.
#include "webshell/semver.hpp"

#include <charconv>

namespace webshell {
namespace {

// Reads a version text into its three numbers and optional pre-release and build parts, and prints
// it back in the same form. parse_semver() cuts parts off from the right, build first, then
// pre-release, and checks each with identifiers() before number() reads what remains. The first
// rule broken ends the parse with a message, so a caller never sees a half-filled SemVer.
bool numeric(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool ident_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers; numeric pre-release identifiers carry no leading zero.
bool identifiers(std::string_view s, bool pre_release) {
    if (s.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches a leading, trailing or doubled dot, as in "a..b".
        if (id.empty()) return false;
        for (char c : id)
            if (!ident_char(c)) return false;
        // In a pre-release "01" is refused, while "0" and "01a" pass; in build metadata "01"
        // passes too.
        if (pre_release && numeric(id) && id.size() > 1 && id[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::expected<std::uint64_t, std::string> number(std::string_view s, const char* what) {
    if (!numeric(s)) return std::unexpected(std::string(what) + " version is not a number");
    if (s.size() > 1 && s[0] == '0') return std::unexpected(std::string(what) + " version has a leading zero");
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // numeric() has let only digits through, so what can fail here is the range:
    // 18446744073709551616 is one more than 64 bits hold.
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::unexpected(std::string(what) + " version is too large");
    return v;
}

}  // namespace

std::string SemVer::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // The plus is looked for before the dash because build metadata may contain dashes:
    // "1.0.0+a-b" has the build "a-b" and no pre-release.
    if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!identifiers(v.build, false)) return std::unexpected("invalid build metadata");
        core = core.substr(0, plus);
    }
    // The first dash splits, so "1.0.0-a-b" has the pre-release "a-b".
    if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        if (!identifiers(v.pre, true)) return std::unexpected("invalid pre-release");
        core = core.substr(0, dash);
    }
    std::size_t d1 = core.find('.');
    std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
    if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos)
        return std::unexpected("expected MAJOR.MINOR.PATCH");
    auto major = number(core.substr(0, d1), "major");
    if (!major) return std::unexpected(major.error());
    auto minor = number(core.substr(d1 + 1, d2 - d1 - 1), "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = number(core.substr(d2 + 1), "patch");
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

}  // namespace webshell
