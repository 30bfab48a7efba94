// The executable's resources (windows/tovarin.rc.in, linked into this test program) as the
// system reads them: icon group, version block, manifest.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables.hpp"

namespace {

using Microsoft::WRL::ComPtr;

// Checks the resources built into the running test program by reading them back through Win32
// calls. The resource helper yields raw bytes from the module image, which icon_group parses into
// entries and decode turns into pixels, while the VersionBlock fixture loads the version data
// afresh for its tests. Expected values come partly from literals here and partly from
// tovarin::tables, so the resources and the compiled-in tables must agree. The image tests need
// COM, which main starts before the first test runs.
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033
constexpr WORD kIconGroup = 32512;

// Converts UTF-16 to UTF-8 in two passes: the first call has no output buffer and only returns the
// byte count, the second fills a string of that size. An explicit length is passed, so the text
// needs no terminator and the result gets none counted in. Empty text returns early because
// WideCharToMultiByte treats a length of 0 as an error.
std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The buffer starts at 32768 characters, the longest extended path, instead of MAX_PATH.
// GetModuleFileNameW returns the length without the terminator, so the resize trims the string to
// exactly the path.
std::wstring own_file() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// The bytes of a resource of this program in US English; empty when there is none.
std::span<const BYTE> resource(const wchar_t* type, WORD id) {
    HRSRC found = FindResourceExW(nullptr, type, MAKEINTRESOURCEW(id), kEnglishUs);
    if (!found) return {};
    // For a null module, the Win32 resource functions mean the file that created the process, here
    // the test program itself.
    HGLOBAL loaded = LoadResource(nullptr, found);
    if (!loaded) return {};
    // The span points into the mapped executable, so nothing is copied or freed and it stays valid
    // while the program runs.
    return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

#pragma pack(push, 2)
// Six bytes that open the icon group; count says how many GroupEntry records follow directly.
struct GroupHeader {
    WORD reserved, type, count;
};
// One image of the group, 14 bytes: four single bytes, two WORDs, a DWORD and a WORD. With default
// packing the compiler would pad it to 16, and both the size check and the memcpy in icon_group
// would be off, so the pack(2) must stay. The id names the RT_ICON resource that holds the image
// itself.
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// Copies the group's entries out of the resource, in stored order. An absent, short or wrongly
// sized group gives an empty vector, so callers check the entry count before they index.
std::vector<GroupEntry> icon_group() {
    auto group = resource(RT_GROUP_ICON, kIconGroup);
    if (group.size() < sizeof(GroupHeader)) return {};
    GroupHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    // The size must match exactly, not just suffice: six images need 6 + 6 * 14 = 90 bytes. This
    // also bounds the memcpy below, since count comes from the resource.
    if (group.size() != sizeof header + header.count * sizeof(GroupEntry)) return {};
    std::vector<GroupEntry> entries(header.count);
    std::memcpy(entries.data(), group.data() + sizeof header, header.count * sizeof(GroupEntry));
    return entries;
}

// Compares the eight signature bytes only; the size test demands at least one byte more, so a bare
// signature is rejected. Whether the image is intact is left to decode.
bool is_png(std::span<const BYTE> bytes) {
    constexpr BYTE signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() > sizeof signature && std::memcmp(bytes.data(), signature, sizeof signature) == 0;
}

// Pixels are stored row by row without padding, four bytes each, so rgba holds width * height * 4
// bytes.
struct Decoded {
    UINT width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes with the system's imaging component into straight RGBA.
std::optional<Decoded> decode(std::span<const BYTE> encoded) {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    Decoded out;
    // Each step uses the object made by the one before, and the || chain stops at the first
    // failure, so no null pointer is used. The stream reads straight from the caller's bytes,
    // which must therefore outlive this function's COM objects; they do, as the ComPtr locals are
    // released on return.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(encoded.data()), static_cast<DWORD>(encoded.size()))) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&out.width, &out.height)))
        return std::nullopt;
    // Widening to size_t before multiplying keeps the product from being computed in 32 bits. A 32
    // by 32 image gives 4096 bytes, with a stride of 128.
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    if (FAILED(converter->CopyPixels(nullptr, out.width * 4, static_cast<UINT>(out.rgba.size()), out.rgba.data())))
        return std::nullopt;
    // The converter delivers blue, green, red, alpha; swapping bytes 0 and 2 of each pixel gives
    // red, green, blue, alpha. Bytes 10 20 30 FF become 30 20 10 FF.
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) std::swap(out.rgba[i], out.rgba[i + 2]);
    return out;
}

// Loads the program's whole version block before each test. The spans from query point into
// block_, so they are valid only while the fixture lives and block_ is not resized.
class VersionBlock : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring file = own_file();
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
        // loaded block_.
        ASSERT_NE(size, 0u) << "no version information: error " << GetLastError();
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block_.data()));
    }

    // Suits the root block and the Translation value, whose lengths VerQueryValueW reports in
    // bytes. Strings are reported in characters and must go through string_value instead. A
    // missing path gives an empty span.
    std::span<const BYTE> query(const std::wstring& path) {
        void* data = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block_.data(), path.c_str(), &data, &length)) return {};
        return {static_cast<const BYTE*>(data), length};
    }

    std::optional<std::string> string_value(const wchar_t* name) {
        void* data = nullptr;
        UINT length = 0;  // in characters, with the terminating NUL
        // The key in the path is language 0000 followed by code page 04b0, both in hexadecimal; it
        // has to match the pair that the translation test expects.
        if (!VerQueryValueW(block_.data(), (std::wstring(L"\\StringFileInfo\\000004b0\\") + name).c_str(), &data,
                            &length))
            return std::nullopt;
        std::wstring_view text(static_cast<const wchar_t*>(data), length);
        // Only one terminating NUL is dropped, so any further one would remain in the result and
        // make the comparison fail.
        if (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
        return narrow(text);
    }

    std::vector<BYTE> block_;
};

TEST_F(VersionBlock, FixedPart) {
    auto fixed_bytes = query(L"\\");
    ASSERT_EQ(fixed_bytes.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    // Copied out rather than cast, so the block's alignment does not matter.
    std::memcpy(&fixed, fixed_bytes.data(), sizeof fixed);
    auto package = tovarin::tables::package_info();
    ASSERT_TRUE(package) << package.error().message;
    const auto& v = package->version;
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // Each 32-bit half packs two 16-bit numbers: version 1.2.3 gives 0x00010002 here and
    // 0x00030000 in the LS half, whose low word stays 0.
    EXPECT_EQ(fixed.dwFileVersionMS, (v.major << 16) | v.minor);
    EXPECT_EQ(fixed.dwFileVersionLS, v.patch << 16);
    EXPECT_EQ(fixed.dwProductVersionMS, (v.major << 16) | v.minor);
    EXPECT_EQ(fixed.dwProductVersionLS, v.patch << 16);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x40004u);
    EXPECT_EQ(fixed.dwFileType, 1u);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    EXPECT_EQ(fixed.dwFileDateMS, 0u);
    EXPECT_EQ(fixed.dwFileDateLS, 0u);
}

TEST_F(VersionBlock, OneLanguageNeutralUnicodeTranslation) {
    auto translation = query(L"\\VarFileInfo\\Translation");
    // Four bytes are one language and code page pair; a second translation would make it eight.
    ASSERT_EQ(translation.size(), 4u);
    WORD pair[2];
    std::memcpy(pair, translation.data(), sizeof pair);
    EXPECT_EQ(pair[0], 0x0000);
    EXPECT_EQ(pair[1], 0x04B0);
}

// The strings agree with the package information compiled into the program.
TEST_F(VersionBlock, Strings) {
    auto package = tovarin::tables::package_info();
    ASSERT_TRUE(package) << package.error().message;
    // Checked against a literal first, because the cases below only compare the resource with the
    // same package name and could not notice both being wrong.
    ASSERT_EQ(package->name, "파듬 위젯");
    std::string version = package->version.to_string();
    const struct {
        const wchar_t* name;
        std::string expected;
    } cases[] = {
        {L"CompanyName", "파듬 (tovarin)"},  {L"FileDescription", package->name}, {L"FileVersion", version},
        {L"ProductName", package->name}, {L"ProductVersion", version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        EXPECT_EQ(string_value(c.name), c.expected);
    }
    // An absent string gives nullopt, which differs from a present but empty one.
    EXPECT_EQ(string_value(L"InternalName"), std::nullopt);
}

// Works on the manifest as plain text and counts substrings, without parsing XML. A single
// assemblyIdentity means that the program declares no identity of its own beside the dependency,
// so each attribute found once belongs to that one element.
TEST(Manifest, DeclaresOnlyCommonControlsSix) {
    auto bytes = resource(RT_MANIFEST, 1);
    ASSERT_FALSE(bytes.empty());
    std::string_view manifest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto count = [&](std::string_view what) {
        std::size_t n = 0;
        for (auto at = manifest.find(what); at != std::string_view::npos; at = manifest.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<assemblyIdentity"), 1u);
    EXPECT_EQ(count("<dependentAssembly>"), 1u);
    for (std::string_view attribute :
         {R"(type="win32")", R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
          R"(processorArchitecture="*")", R"(publicKeyToken="6595b64144ccf1df")", R"(language="*")"}) {
        EXPECT_EQ(count(attribute), 1u) << attribute;
    }
    for (std::string_view absent : {"trustInfo", "requestedExecutionLevel", "compatibility", "supportedOS",
                                    "dpiAware", "<application", "<file"}) {
        EXPECT_EQ(count(absent), 0u) << absent;
    }
}

// The system honours the manifest: this process's activation context sends
// comctl32.dll to the Common-Controls assembly of version 6. (Wine's version 6 DLL
// still calls itself 5.81, so its own version number cannot tell.)
TEST(Manifest, ActivatesCommonControlsSix) {
    ACTCTX_SECTION_KEYED_DATA found{};
    found.cbSize = sizeof found;
    // The flag asks for the activation context handle with a reference added, which is why it is
    // released below.
    ASSERT_TRUE(FindActCtxSectionStringW(FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX, nullptr,
                                         ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &found))
        << "comctl32.dll is not redirected: error " << GetLastError();
    DWORD index = found.ulAssemblyRosterIndex;
    SIZE_T size = 0;
    // The first query has no buffer and is expected to fail; it only fills in the size needed for
    // the second.
    QueryActCtxW(0, found.hActCtx, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    BOOL queried = QueryActCtxW(0, found.hActCtx, &index, AssemblyDetailedInformationInActivationContext,
                                buffer.data(), buffer.size(), &size);
    // Released before the assertion, which would otherwise leave the function with the reference
    // still held.
    ReleaseActCtx(found.hActCtx);
    ASSERT_TRUE(queried) << "error " << GetLastError();
    const auto* assembly = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
    // The identity pointer leads into buffer, so the text is converted while buffer is alive.
    std::string identity = narrow(assembly->lpAssemblyEncodedAssemblyIdentity);
    EXPECT_TRUE(identity.starts_with("Microsoft.Windows.Common-Controls,")) << identity;
    EXPECT_NE(identity.find(R"(publicKeyToken="6595b64144ccf1df")"), std::string::npos) << identity;
    EXPECT_NE(identity.find(R"(version="6.)"), std::string::npos) << identity;
}

// Stores the type as a number. Predefined types are small integers carried in the pointer; a type
// with a string name would show up as an address and fail the comparison. Returning TRUE keeps the
// enumeration going.
BOOL CALLBACK collect_type(HMODULE, LPWSTR type, LONG_PTR out) {
    reinterpret_cast<std::vector<ULONG_PTR>*>(out)->push_back(reinterpret_cast<ULONG_PTR>(type));
    return TRUE;
}

BOOL CALLBACK collect_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
    reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
    return TRUE;
}

TEST(Resources, OnlyTheseAllInUsEnglish) {
    std::vector<ULONG_PTR> types;
    EnumResourceTypesW(nullptr, collect_type, reinterpret_cast<LONG_PTR>(&types));
    std::vector<ULONG_PTR> expected_types{reinterpret_cast<ULONG_PTR>(RT_ICON), reinterpret_cast<ULONG_PTR>(RT_GROUP_ICON),
                                          reinterpret_cast<ULONG_PTR>(RT_VERSION), reinterpret_cast<ULONG_PTR>(RT_MANIFEST)};
    // Both lists are sorted so the test does not depend on the order of enumeration.
    std::sort(types.begin(), types.end());
    std::sort(expected_types.begin(), expected_types.end());
    EXPECT_EQ(types, expected_types);

    std::vector<std::pair<const wchar_t*, WORD>> named{{RT_GROUP_ICON, kIconGroup}, {RT_VERSION, 1}, {RT_MANIFEST, 1}};
    for (const auto& e : icon_group()) named.emplace_back(RT_ICON, e.id);
    // Three named resources plus six icon images; without this check an unreadable group would
    // leave the icons silently untested.
    ASSERT_EQ(named.size(), 3u + 6u);
    for (const auto& [type, id] : named) {
        SCOPED_TRACE(std::to_string(reinterpret_cast<ULONG_PTR>(type)) + "/" + std::to_string(id));
        std::vector<WORD> languages;
        EnumResourceLanguagesW(nullptr, type, MAKEINTRESOURCEW(id), collect_language,
                               reinterpret_cast<LONG_PTR>(&languages));
        // Comparing whole vectors rejects a missing resource, another language and an additional
        // language alike.
        EXPECT_EQ(languages, std::vector<WORD>{kEnglishUs});
    }
}

TEST(IconGroup, SixPngImagesInFileOrder) {
    auto entries = icon_group();
    // The order matters as well as the sizes: the 32-pixel image comes first, and the next test
    // relies on that through entries[0].
    const int sizes[] = {32, 16, 24, 48, 64, 256};
    ASSERT_EQ(entries.size(), std::size(sizes));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        SCOPED_TRACE("image " + std::to_string(i + 1));
        EXPECT_EQ(e.width == 0 ? 256 : e.width, sizes[i]);  // 0 stands for 256
        EXPECT_EQ(e.height == 0 ? 256 : e.height, sizes[i]);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bit_count, 32);
        auto image = resource(RT_ICON, e.id);
        // The length noted in the group must equal the real size of the RT_ICON resource.
        EXPECT_EQ(image.size(), e.bytes);
        EXPECT_TRUE(is_png(image));
        auto decoded = decode(image);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, static_cast<UINT>(sizes[i]));
        EXPECT_EQ(decoded->height, static_cast<UINT>(sizes[i]));
    }
}

// The default window icon compiled into the tables is the icon group's 32-pixel image,
// the one the system picks for that size.
TEST(IconGroup, ThirtyTwoPixelImageIsTheDefaultWindowIcon) {
    auto group = resource(RT_GROUP_ICON, kIconGroup);
    ASSERT_FALSE(group.empty());
    // Picks the best match for 32 by 32 from the directory and returns the id of its RT_ICON
    // resource, not its position in the group.
    int id = LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group.data()), TRUE, 32, 32, LR_DEFAULTCOLOR);
    auto entries = icon_group();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(id, entries[0].id);
    EXPECT_EQ(entries[0].width, 32);

    auto decoded = decode(resource(RT_ICON, static_cast<WORD>(id)));
    ASSERT_TRUE(decoded);
    auto icon = tovarin::tables::window_icon();
    ASSERT_EQ(icon.width(), 32u);
    ASSERT_EQ(icon.height(), 32u);
    ASSERT_EQ(decoded->width, icon.width());
    ASSERT_EQ(decoded->height, icon.height());
    // std::equal below takes no end for the second range, so equal sizes must be established
    // first.
    ASSERT_EQ(decoded->rgba.size(), icon.rgba().size());
    EXPECT_TRUE(std::equal(decoded->rgba.begin(), decoded->rgba.end(), icon.rgba().begin()));
}

}  // namespace

int main(int argc, char** argv) {
    // COM must be initialised on this thread before decode calls CoCreateInstance, and is closed
    // only after all tests have released their objects.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
