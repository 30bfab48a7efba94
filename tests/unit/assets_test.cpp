// The compiled-in asset table and images against the files they were made from.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "content_type.hpp"
#include "generate.hpp"
#include "tables.hpp"
#include "webshell/assets.hpp"

namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

// The source tree that the tests read the original files from; the path comes from a macro set by
// the build.
const std::filesystem::path kSource = TOVARIN_SOURCE_DIR;
// Must be the same address the compiled-in page was filled with, since the index page test
// compares the two texts exactly.
const std::string_view kAppUrl = TOVARIN_APP_URL;

// A file that can't be opened records a test failure and comes back as an empty vector. EXPECT is
// used because ASSERT returns without a value, which a function returning Bytes can't do. Binary
// mode keeps line endings as stored on platforms that would translate them.
Bytes read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    EXPECT_TRUE(f) << p;
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes as_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Replaces each occurrence in place. The search resumes after the inserted text, so a replacement
// that itself contains `from` is not expanded again. `from` must not be empty: an empty search
// text matches at every position and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

// Works one character at a time, so the ampersands it writes are not escaped a second time: a&b
// becomes a&amp;b. Both quote marks are covered, which makes the result fit for attribute values
// as well as text.
std::string html_escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// The host the loading page shows: the address's host with ":port" unless the port is
// the scheme's default. Worked out from the text, without the address parser.
std::string shown_host(std::string_view url) {
    auto scheme_end = url.find("://");
    std::string scheme(url.substr(0, scheme_end));
    std::string_view rest = url.substr(scheme_end + 3);
    std::string host(rest.substr(0, rest.find_first_of("/?#")));
    // Scheme and host are lowered before the comparisons below, so HTTPS is matched too. The cast
    // to unsigned char is needed because tolower is undefined for negative values.
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view default_port = scheme == "https" ? ":443" : ":80";
    // The colon is part of the suffix, so ":443" is cut from "example.com:443" while
    // "example.com:8443" stays whole.
    if (host.ends_with(default_port)) host.resize(host.size() - default_port.size());
    return host;
}

const webshell::AssetTable& table() { return tovarin::tables::assets(); }

TEST(Assets, IndexPageIsTheDistFileWithTheAppAddress) {
    std::string expected = as_text(read_file(kSource / "dist/index.html"));
    // Both placeholders must be in the source page; otherwise the replacements would do nothing
    // and the comparison would no longer show that the address was filled in.
    ASSERT_NE(expected.find("{{APP_URL}}"), std::string::npos);
    ASSERT_NE(expected.find("{{APP_HOST}}"), std::string::npos);
    replace_all(expected, "{{APP_URL}}", html_escaped(kAppUrl));
    replace_all(expected, "{{APP_HOST}}", html_escaped(shown_host(kAppUrl)));

    auto page = table().get("/index.html");
    ASSERT_TRUE(page.has_value());
    std::string text = as_text(*page);
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(text.starts_with("<!DOCTYPE html>"));
    // Catches a placeholder of any other name that was left unfilled, which the comparison alone
    // would let through because the expected text would hold it too.
    EXPECT_EQ(text.find("{{"), std::string::npos);
}

TEST(Assets, OtherFilesAreByteForByte) {
    for (std::string_view name : {".design-canvas.state.json", ".thumbnail"}) {
        SCOPED_TRACE(name);
        Bytes expected = read_file(kSource / "dist" / name);
        auto got = table().get("/" + std::string(name));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, expected);
    }
    // Pins the size as well, so a change to the source file shows up here even though the table
    // and the file would still agree.
    auto state = table().get("/.design-canvas.state.json");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->size(), 83u);
}

TEST(Assets, NearMissesGiveNothing) {
    // Keys match exactly: no case folding, trimming, percent-decoding, path clean-up or dropping
    // of query and fragment. The last two use the sv suffix so that the closing NUL counts as part
    // of the key; a plain literal would end before it and be a real key.
    const std::string_view misses[] = {"index.html", "/INDEX.HTML", "/Index.html", "/index.htm", "/index.html/",
                                       "/index.html ", " /index.html", "/", "", "/./index.html", "//index.html",
                                       "/%69ndex.html", "/index.html?x=1", "/index.html#top", "/.thumbnai",
                                       "/.thumbnail\0"sv, "/index.html\0"sv};
    for (std::string_view key : misses) {
        EXPECT_FALSE(table().get(key).has_value()) << "\"" << key << "\"";
        EXPECT_EQ(table().find(key), nullptr) << "\"" << key << "\"";
    }
}

// The keys a folder contributes: "/" + each file's path inside it.
std::vector<std::string> keys_of(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    // For a file sub/a.js inside the folder the key is "/sub/a.js". generic_string gives forward
    // slashes on every platform, and names that begin with a dot are included.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back("/" + e.path().lexically_relative(dir).generic_string());
    return out;
}

TEST(Assets, IterateGivesStoredStreamsInTableOrder) {
    std::vector<std::string> expected = keys_of(kSource / "dist");
    // Directory iteration has no specified order, so the list is sorted before it is compared.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected, (std::vector<std::string>{"/.design-canvas.state.json", "/.thumbnail", "/index.html"}));
    // A test build may add files of its own to the table.
    std::filesystem::path extra = TOVARIN_TEST_ASSETS;
    // An empty path means that the build added no folder, and iterating over it would throw.
    if (!extra.empty())
        for (auto& key : keys_of(extra)) expected.push_back(key);
    // Table order is key order, so lookups can bisect.
    std::sort(expected.begin(), expected.end());

    auto entries = table().iterate();
    std::vector<std::string> keys;
    for (const auto& e : entries) keys.emplace_back(e.key);
    EXPECT_EQ(keys, expected);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.key);
        ASSERT_FALSE(e.stored.empty());
        auto plain = webshell::brotli_decompress(e.stored);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(*plain, *table().get(e.key));
        // The leading slash has to go: joining a path with "/name" would treat it as absolute and
        // discard the source folder.
        auto dist_file = kSource / "dist" / e.key.substr(1);
        // HTML is skipped because its placeholders were filled in, so it differs from the file.
        // Entries from the extra test folder usually have no counterpart in dist and are skipped
        // by the existence check.
        if (!e.key.ends_with(".html") && std::filesystem::exists(dist_file)) {
            EXPECT_EQ(*plain, read_file(dist_file));
        }
    }
    // The one JSON file is small enough that the stream stores it as written.
    auto json_entry = std::find_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e.key == "/.design-canvas.state.json"; });
    ASSERT_NE(json_entry, entries.end());
    // The view is given an explicit length because compressed bytes may contain NULs. The file's
    // text is then searched for inside the raw stream, without decompressing it.
    auto state = std::string_view(reinterpret_cast<const char*>(json_entry->stored.data()), json_entry->stored.size());
    EXPECT_NE(state.find(as_text(read_file(kSource / "dist/.design-canvas.state.json"))), std::string_view::npos);
}

TEST(Assets, NoPolicyHashes) {
    // Covers keys that are in the table as well as "/" and the empty key, which are not.
    for (std::string_view key : {"/index.html", "/.thumbnail", "/", ""})
        EXPECT_TRUE(table().policy_hashes(key).empty()) << key;
}

Bytes compress(std::string_view text) {
    Bytes out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // `size` goes in as the capacity of `out` and comes back as the number of bytes written, which
    // the resize then trims the buffer to.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A stream that does not decompress, or is not exactly one stream, is as good as absent.
TEST(Assets, BrokenStreamsGiveNothing) {
    const std::string text(3000, 'x');
    const std::string varied = as_text(read_file(kSource / "dist/index.html"));
    const Bytes good = compress(text);
    const Bytes page = compress(varied);
    // Guards the damage below: with a tiny stream, cutting it in half or dropping one byte would
    // prove little.
    ASSERT_GT(page.size(), 64u);

    Bytes truncated_half(page.begin(), page.begin() + page.size() / 2);
    // Losing only the final byte must be noticed too, although nearly the whole page could already
    // have been decoded by then.
    Bytes truncated_last(page.begin(), page.end() - 1);
    Bytes bad_window = page;
    bad_window[0] = 0x11;  // the reserved window-size code
    Bytes trailing = good;
    for (char c : std::string_view("garbage")) trailing.push_back(static_cast<std::uint8_t>(c));
    Bytes twice = good;
    // Two complete streams back to back. Each is valid by itself, so this fails only if the reader
    // insists that the input ends where the first stream does.
    twice.insert(twice.end(), good.begin(), good.end());
    const Bytes empty;
    const Bytes noise = as_bytes("this is not a brotli stream at all, just text");

    constexpr std::string_view type = "text/plain; charset=utf-8";
    // The prefixes a to h keep the keys in ascending order, which a bisecting lookup depends on; a
    // new entry has to be put in its sorted place.
    const webshell::AssetEntry entries[] = {
        {"/a-half", truncated_half, type}, {"/b-last", truncated_last, type}, {"/c-window", bad_window, type},
        {"/d-empty", empty, type},         {"/e-good", good, type},           {"/f-noise", noise, type},
        {"/g-trailing", trailing, type},   {"/h-twice", twice, type},
    };
    const webshell::AssetTable broken(entries);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.key);
        // The one intact entry sits among the damaged ones and must still be found and decoded, so
        // bad neighbours don't affect it.
        if (e.key == "/e-good") {
            ASSERT_TRUE(broken.get(e.key).has_value());
            EXPECT_EQ(as_text(*broken.get(e.key)), text);
        } else {
            EXPECT_FALSE(broken.get(e.key).has_value());
            EXPECT_FALSE(webshell::brotli_decompress(e.stored).has_value());
        }
    }
    // The untouched page stream round-trips, so the failures above are the damage's.
    auto whole = webshell::brotli_decompress(page);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(as_text(*whole), varied);
}

// The generator's table by the end of a name; the compiled-in entries carry its answer.
TEST(Assets, ContentTypesByName) {
    // Matching is case-sensitive and looks at the very end, so "/INDEX.HTML" and "/index.html.bak"
    // both fall back to application/octet-stream, as does the empty name. "/.thumbnail" is a case
    // of its own, typed as image/webp.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/a/b.htm", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/app.mjs", "text/javascript; charset=utf-8"},
        {"/style.css", "text/css; charset=utf-8"},
        {"/.design-canvas.state.json", "application/json"},
        {"/logo.svg", "image/svg+xml"},
        {"/logo.png", "image/png"},
        {"/photo.webp", "image/webp"},
        {"/.thumbnail", "image/webp"},
        {"/favicon.ico", "image/vnd.microsoft.icon"},
        {"/notes.txt", "text/plain; charset=utf-8"},
        {"/mod.wasm", "application/wasm"},
        {"/data.bin", "application/octet-stream"},
        {"/README", "application/octet-stream"},
        {"/index.html.bak", "application/octet-stream"},
        {"/INDEX.HTML", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(tovarin::gen::content_type_of(path), type) << path;
}

TEST(Assets, EveryEntryIsServedWithTheTypeOfItsName) {
    const std::pair<std::string_view, std::string_view> dist[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/.design-canvas.state.json", "application/json"},
        {"/.thumbnail", "image/webp"},
    };
    // These expected types are written out by hand, so the check does not lean on the generator's
    // function as the loop after it does.
    for (const auto& [key, type] : dist) {
        const webshell::AssetEntry* entry = table().find(key);
        ASSERT_NE(entry, nullptr) << key;
        EXPECT_EQ(entry->key, key);
        EXPECT_EQ(entry->content_type, type) << key;
    }
    // Test builds' own files too.
    for (const auto& e : table().iterate()) EXPECT_EQ(e.content_type, tovarin::gen::content_type_of(e.key)) << e.key;
}

// ---- Images ------------------------------------------------------------------------

struct IcoImage {
    unsigned width, height, planes, bits;
    // Judged by the first four bytes of the image data only; the rest of the PNG is not examined
    // here.
    bool png;
};

// The icon directory as stored: entry sizes (0 means 256) and whether each is a PNG.
std::vector<IcoImage> ico_directory(const Bytes& ico) {
    // Numbers are little-endian: bytes 0x20 0x00 read as 32. at() throws on an index past the end,
    // so a directory that is cut short ends the test with an exception.
    auto u16 = [&](std::size_t at) { return unsigned(ico.at(at) | (ico.at(at + 1) << 8)); };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    std::vector<IcoImage> out;
    // The six-byte header holds a zero word, the type 1 for icons and the entry count. Other input
    // gives an empty list.
    if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1) return out;
    for (unsigned i = 0; i < u16(4); ++i) {
        // Entries are 16 bytes each after the header, so entry 0 starts at byte 6 and entry 5 at
        // byte 86. The image's offset in the file is the entry's last four bytes.
        std::size_t e = 6 + 16 * i;
        unsigned off = u32(e + 12);
        bool png = off + 8 <= ico.size() && ico[off] == 0x89 && ico[off + 1] == 'P' && ico[off + 2] == 'N' &&
                   ico[off + 3] == 'G';
        out.push_back({ico.at(e) ? ico[e] : 256u, ico.at(e + 1) ? ico[e + 1] : 256u, u16(e + 4), u16(e + 6), png});
    }
    return out;
}

TEST(Images, IconGroupHoldsSixPngImages) {
    auto dir = ico_directory(read_file(kSource / "icons/icon.ico"));
    std::vector<unsigned> sizes;
    for (const auto& img : dir) {
        SCOPED_TRACE(img.width);
        sizes.push_back(img.width);
        EXPECT_EQ(img.height, img.width);
        EXPECT_EQ(img.planes, 1u);
        EXPECT_EQ(img.bits, 32u);
        EXPECT_TRUE(img.png);
    }
    // The order is compared as well as the set, with the 32-pixel image first. An unreadable icon
    // gives an empty list, which fails here although the loop never ran.
    EXPECT_EQ(sizes, (std::vector<unsigned>{32, 16, 24, 48, 64, 256}));
}

void expect_image(const webshell::Image& image, const tovarin::gen::RgbaImage& decoded, std::uint32_t size) {
    EXPECT_EQ(image.width(), size);
    EXPECT_EQ(image.height(), size);
    // Four bytes per pixel, so 32 by 32 gives 4096. A failed ASSERT leaves only this helper, and
    // the calling test carries on.
    ASSERT_EQ(image.rgba().size(), std::size_t(size) * size * 4);
    EXPECT_EQ(decoded.width, size);
    EXPECT_EQ(decoded.height, size);
    // The form of std::equal with both ends also compares lengths, so a short decoded buffer is a
    // mismatch and is not read past its end.
    EXPECT_TRUE(std::equal(image.rgba().begin(), image.rgba().end(), decoded.rgba.begin(), decoded.rgba.end()));
}

TEST(Images, WindowIconIsTheIconGroups32PixelImage) {
    auto png = tovarin::gen::ico_png(read_file(kSource / "icons/icon.ico"), 32, "icon.ico");
    ASSERT_TRUE(png.has_value()) << png.error().message;
    auto decoded = tovarin::gen::decode_png(*png, "icon.ico#32");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    expect_image(tovarin::tables::window_icon(), *decoded, 32);
    EXPECT_EQ(tovarin::tables::window_icon().rgba().size(), 4096u);
}

TEST(Images, TrayImageIsIconPng) {
    auto decoded = tovarin::gen::decode_png(read_file(kSource / "icons/icon.png"), "icon.png");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    expect_image(tovarin::tables::tray_image(), *decoded, 512);
    EXPECT_EQ(tovarin::tables::tray_image().rgba().size(), 1048576u);
}

TEST(Images, ReadersRefuseWhatIsNotThere) {
    const Bytes ico = read_file(kSource / "icons/icon.ico");
    // None of these sizes is in the icon group. The error has to name both the file and the size
    // asked for, for example "128-pixel".
    for (std::uint32_t size : {8u, 128u, 512u}) {
        auto r = tovarin::gen::ico_png(ico, size, "icon.ico");
        ASSERT_FALSE(r.has_value()) << size;
        EXPECT_NE(r.error().message.find("icon.ico"), std::string::npos);
        EXPECT_NE(r.error().message.find(std::to_string(size) + "-pixel"), std::string::npos);
    }
    // Forty bytes hold the header and the first entry, the 32-pixel one, but six entries run to
    // byte 102. The wanted entry is therefore readable while its image data is gone.
    const Bytes truncated(ico.begin(), ico.begin() + 40);
    EXPECT_FALSE(tovarin::gen::ico_png(truncated, 32, "icon.ico").has_value());
    EXPECT_FALSE(tovarin::gen::ico_png(Bytes{}, 32, "icon.ico").has_value());
    EXPECT_FALSE(tovarin::gen::ico_png(read_file(kSource / "icons/icon.png"), 32, "icon.png").has_value());

    const Bytes png = read_file(kSource / "icons/32x32.png");
    // Three kinds of bad input: nothing, text without a PNG signature, and a real PNG cut in half,
    // which starts correctly and fails later.
    for (const Bytes& bad : {Bytes{}, as_bytes("not a png"), Bytes(png.begin(), png.begin() + png.size() / 2)}) {
        auto r = tovarin::gen::decode_png(bad, "broken.png");
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().message.find("broken.png"), std::string::npos);
    }
}

}  // namespace
