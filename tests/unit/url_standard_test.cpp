// The address parser against the URL standard's shared test data (urltestdata.json):
// every case that needs no base address, with the deliberate differences listed.
#include <gtest/gtest.h>

#include <expected>
#include <fstream>
#include <iterator>
#include <utility>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/url.hpp"

namespace {

using nlohmann::json;

struct Outcome {
    const nlohmann::json& expected;
    const std::expected<webshell::Url, std::string>& parsed;
};

// Where this parser answers otherwise than the standard, and why. Each rule says which
// cases it covers and which one field differs there; every other field must agree.
struct Deliberate {
    std::string_view field;  // "failure" when one side parses and the other refuses
    bool (*applies)(const Outcome&);
    std::string_view reason;
};

bool non_special(std::string_view scheme);

const Deliberate kDeliberate[] = {
    {"origin",
     [](const Outcome& o) {
         return o.parsed && non_special(o.parsed->scheme) && !o.parsed->host.empty() &&
                o.expected.value("origin", "") == "null";
     },
     "a scheme that is not special has an opaque origin in the standard, but the engines give a registered "
     "custom scheme the origin scheme://host[:port], and the local content's scheme is one: its origin must be "
     "\"tovarin://localhost\" (what the engine reports as the caller), not \"null\""},
    {"failure",
     [](const Outcome& o) {
         return !o.expected.value("failure", false) && !o.parsed &&
                o.parsed.error() == "non-ASCII host names are not supported";
     },
     "host names beyond ASCII (as written or percent-encoded) are refused rather than mapped to punycode: no "
     "IDNA library is linked into the core, which is also built for Windows; a window or grant address can be "
     "written in its punycode form"},
    {"failure",
     [](const Outcome& o) {
         if (!o.expected.value("failure", false) || !o.parsed) return false;
         const std::string host = "." + o.parsed->host;
         return host.find(".xn--") != std::string::npos;
     },
     "a label starting \"xn--\" is kept as written instead of being decoded and checked as punycode (no IDNA "
     "library, as above); it stays plain ASCII text, which no trusted host equals unless written so"},
};

std::string trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

// The scheme the input starts with, lower-cased, or "" when it has none.
std::string scheme_of(std::string_view text) {
    const std::string input = trimmed(text);
    std::string scheme;
    for (char c : input) {
        if (c == ':') return scheme;
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alpha && (scheme.empty() || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return "";
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return "";
}

bool special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}
bool non_special(std::string_view scheme) { return !special(scheme); }

// Whether the standard would read the case's base address at all. It does for input
// without a scheme (none here, so those must fail unless the base is a fragment's
// anchor), and for a special scheme equal to the base's (a relative reference).
bool usable(const json& c) {
    const std::string input = c.at("input").get<std::string>();
    const std::string base = c.contains("base") && c.at("base").is_string() ? c.at("base").get<std::string>() : "";
    const std::string scheme = scheme_of(input);
    if (scheme.empty()) return (base.empty() || base == "about:blank") && !trimmed(input).starts_with('#');
    return !(special(scheme) && scheme_of(base) == scheme);
}

// The rule that explains a case whose only differing field is `field`.
const Deliberate* deliberate(const Outcome& outcome, std::string_view field) {
    for (const auto& d : kDeliberate)
        if (d.field == field && d.applies(outcome)) return &d;
    return nullptr;
}

TEST(UrlStandardData, EveryCaseWithoutABaseAgrees) {
    const std::string path = TOVARIN_URL_TEST_DATA;
    ASSERT_FALSE(path.empty()) << "urltestdata.json was not found at configure time; tools/deps.sh test installs "
                                  "librust-url-dev, which carries it";
    std::ifstream file(path);
    ASSERT_TRUE(file) << "cannot read " << path;
    const json data = json::parse(file);
    std::size_t run = 0, agreed = 0, listed = 0;
    std::vector<std::size_t> used(std::size(kDeliberate));
    std::ostringstream report;
    for (const auto& c : data) {
        if (!c.is_object() || !usable(c)) continue;
        ++run;
        const std::string input = c.at("input").get<std::string>();
        const bool failure = c.value("failure", false);
        const auto url = webshell::parse_url(input);
        std::vector<std::pair<std::string, std::string>> diffs;  // field, description
        if (failure) {
            if (url) diffs.emplace_back("failure", "parsed as " + url->serialize());
        } else if (!url) {
            diffs.emplace_back("failure", "refused (" + url.error() + "), expected " + c.at("href").get<std::string>());
        } else {
            auto check = [&](std::string_view field, const std::string& got, const std::string& want) {
                if (got != want) diffs.emplace_back(field, "\"" + got + "\", expected \"" + want + "\"");
            };
            check("href", url->serialize(), c.at("href").get<std::string>());
            check("host", url->host_and_port(), c.at("host").get<std::string>());
            check("port", url->port ? std::to_string(*url->port) : "", c.at("port").get<std::string>());
            if (c.contains("origin")) check("origin", url->origin(), c.at("origin").get<std::string>());
        }
        if (diffs.empty()) {
            ++agreed;
            continue;
        }
        if (diffs.size() == 1) {
            if (const Deliberate* d = deliberate({c, url}, diffs[0].first)) {
                ++listed;
                ++used[static_cast<std::size_t>(d - kDeliberate)];
                continue;
            }
        }
        report << json(input).dump() << "\n";
        for (const auto& [field, text] : diffs) report << "    " << field << ": " << text << "\n";
    }
    std::cout << "[ url data ] " << run << " cases run, " << agreed << " agree, " << listed
              << " deliberate differences\n";
    EXPECT_EQ(report.str(), "") << "unexplained differences from the standard";
    // A rule that explains nothing any more is stale.
    for (std::size_t i = 0; i < std::size(kDeliberate); ++i)
        EXPECT_GT(used[i], 0u) << "deliberate difference no longer seen: " << kDeliberate[i].reason;
    // The data set is the whole one, not an empty or truncated file.
    EXPECT_GT(run, 400u);
}

}  // namespace
