// The start-at-login entry in a real registry (Wine's): the platform login entry over
// the Win32 registry, checked with the registry calls themselves and with reg.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autostart/autostart_facility.hpp"
#include "autostart/win32_registry.hpp"

namespace {

using namespace tovarin::autostart;

// Checks the start-at-login entry and the registry wrapper under it against the live
// HKEY_CURRENT_USER hive. The code under test acts first, then small helpers that call the
// registry directly read back type and bytes, so the wrapper does not vouch for itself. Error
// texts are compared with what the system gives for the code that an equivalent raw call returns,
// not with fixed strings. The fixture clears the entry's values before and after each of its
// tests. All of this touches real per-user keys, so two runs under one user at the same time would
// disturb each other.
constexpr wchar_t kRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedParent[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
constexpr wchar_t kApproved[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Must spell the same text as kNameUtf8: this form goes to the raw wide-character calls, the other
// to the code under test, and both have to reach the same value.
constexpr wchar_t kName[] = L"파듬 위젯";
constexpr char kNameUtf8[] = "파듬 위젯";
// Has both spaces and non-ASCII letters, so it exercises quoting and encoding together. It is only
// stored as text, so the file need not exist.
constexpr char kSpacedPath[] = "C:\\Program Files\\파듬 위젯\\tovarin-widget.exe";

// Converts in two calls, one to measure and one to fill. The length is passed explicitly, so no
// terminating NUL ends up in the result; the empty case returns early because the API rejects a
// length of zero.
std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The reverse of widen(), with the same measure-then-fill pattern and the same early return for
// empty text.
std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The bytes of a REG_SZ as Windows stores it: UTF-16 with the terminating NUL.
std::vector<BYTE> utf16z(std::wstring_view text) {
    // Takes the characters' memory as it stands, which is little-endian UTF-16 on Windows. For
    // example L"x" becomes 78 00, and the NUL added below makes it 78 00 00 00.
    const auto* first = reinterpret_cast<const BYTE*>(text.data());
    std::vector<BYTE> bytes(first, first + text.size() * sizeof(wchar_t));
    bytes.insert(bytes.end(), sizeof(wchar_t), 0);
    return bytes;
}

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Returns the first failing status. A missing key and a missing value both come back as
// ERROR_FILE_NOT_FOUND, so a caller that must tell them apart needs key_exists() as well.
LSTATUS read_raw(const wchar_t* path, const wchar_t* name, RawValue& out) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD size = 0;
    // With no buffer the call reports only type and size; the second call then fetches the data
    // into a buffer of that size.
    rc = RegQueryValueExW(key, name, nullptr, &out.type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        out.data.resize(size);
        rc = RegQueryValueExW(key, name, nullptr, &out.type, out.data.data(), &size);
        // The call sets size to the number of bytes it really stored, so the vector is cut to
        // that.
        out.data.resize(size);
    }
    RegCloseKey(key);
    return rc;
}

// Opens the key but does not create it, so a test that writes an approval has to call
// create_approved_key() first. The bytes go in as given: text needs its NUL from utf16z().
LSTATUS write_raw(const wchar_t* path, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return rc;
}

// Deleting a value that is not there returns ERROR_FILE_NOT_FOUND. The fixture ignores that
// status, while DisableWithoutAnEntryFailsWithTheSystemsText uses it as its reference code.
LSTATUS delete_raw(const wchar_t* path, const wchar_t* name) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegDeleteValueW(key, name);
    RegCloseKey(key);
    return rc;
}

// Any failure to open counts as absent, not just a missing key.
bool key_exists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The message must be the system's text for `code`, less only its trailing line break.
void expect_system_text(const std::string& message, DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through this pointer, hence the cast below and the LocalFree() after copying.
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    ASSERT_NE(n, 0u) << "the system has no text for error " << code;
    std::string system = narrow(std::wstring_view(buffer, n));
    LocalFree(buffer);
    ASSERT_FALSE(message.empty());
    // Three checks work together: the message is a prefix of the system text, what remains is only
    // spaces and line breaks, and the message itself does not end in one. For a system text "File
    // not found.\r\n", "File not found." passes, while "File not" fails because "found." is left
    // over.
    EXPECT_TRUE(system.starts_with(message)) << "message: " << message << "\nsystem:  " << system;
    EXPECT_EQ(system.find_first_not_of(" \r\n", message.size()), std::string::npos) << system;
    EXPECT_EQ(std::string(" \r\n").find(message.back()), std::string::npos) << "untrimmed: " << message;
}

struct Process {
    DWORD exit_code = 0;
    std::string output;
};

// Runs a command line with its standard output in a pipe; fails the test when it
// cannot start.
std::optional<Process> run_process(std::wstring command_line) {
    // Makes the pipe handles inheritable, without which the child could not write to its end.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return std::nullopt;
    // The child needs only the write end, so the read end is taken out of inheritance again.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    // STARTF_USESTDHANDLES applies to all three streams, so error output and input are passed on
    // from this process explicitly.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    // CreateProcessW may modify the command line in place, which is why it is taken by value and
    // handed over as a writable buffer.
    BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &info);
    // Must happen before the read loop: while this process holds a write end, ReadFile would not
    // see the end of the pipe after the child exits.
    CloseHandle(write_end);
    if (!started) {
        ADD_FAILURE() << "cannot start " << narrow(command_line) << ": error " << GetLastError();
        CloseHandle(read_end);
        return std::nullopt;
    }
    Process result;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) result.output.append(chunk, got);
    CloseHandle(read_end);
    // Waits only once the output is drained. Waiting first could hang both sides, with the child
    // blocked on a full pipe.
    WaitForSingleObject(info.hProcess, INFINITE);
    GetExitCodeProcess(info.hProcess, &result.exit_code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return result;
}

std::wstring own_file() {
    // Room for the longest extended path, 32767 characters, and its NUL. The returned length
    // leaves out the NUL, so the resize below yields exactly the path.
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// GetTempPathW ends the path with a backslash, so callers append a file name directly.
std::wstring temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, n);
}

// Gives each test a registry without this entry's Run and approval values, and removes afterwards
// what the test left behind.
class Win32LoginEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // Recorded before the test can create the key, since TearDown() decides by it how much to
        // remove.
        approved_parent_existed_ = key_exists(kApprovedParent);
        delete_raw(kRun, kName);
        if (key_exists(kApproved)) delete_raw(kApproved, kName);
        auto path = current_program_path();
        ASSERT_TRUE(path) << path.error().message;
        program_ = *path;
    }

    void TearDown() override {
        delete_raw(kRun, kName);
        // If the approval parent was there before, only this entry's value goes and the approvals
        // of other programs stay. Otherwise the test created the tree, and removing all of it
        // restores the state that WithoutTheApprovalKeyEnableWritesTheRunValueAlone asserts.
        if (approved_parent_existed_)
            delete_raw(kApproved, kName);
        else
            RegDeleteTreeW(HKEY_CURRENT_USER, kApprovedParent);
    }

    // The approval key as Explorer keeps it on Windows; a fresh Wine prefix has none.
    static void create_approved_key() {
        HKEY key = nullptr;
        // Creates missing parent keys as well and simply opens a key that already exists. A failed
        // ASSERT here leaves only this helper, not the calling test; the same holds for the other
        // checking helpers.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kApproved, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Entries for different programs share one name, so they address the same Run value;
    // EnableTwiceRewritesTheValueWithTheLatestPath depends on that.
    std::unique_ptr<LoginEntry> entry(const std::string& program) const {
        return make_platform_entry(EntrySettings{kNameUtf8, "com.dravenko.tovarin.widget", program, {"--autostart"}});
    }
    std::unique_ptr<LoginEntry> entry() const { return entry(program_); }

    static std::wstring command_line(const std::string& program) { return L"\"" + widen(program) + L"\" --autostart"; }

    // Compares the stored bytes, so a missing or doubled terminating NUL fails too, which a
    // comparison as text could miss.
    static void expect_run_value(const std::wstring& command) {
        RawValue value;
        ASSERT_EQ(read_raw(kRun, kName, value), ERROR_SUCCESS);
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(value.data, utf16z(command));
    }

    // Twelve bytes, 0x02 and then zeros. The last eight being zero is what keeps the entry
    // enabled, as the cases in ApprovalValueDecides show.
    static std::vector<BYTE> written_approval() { return {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

    static void expect_approval_written() {
        RawValue value;
        ASSERT_EQ(read_raw(kApproved, kName, value), ERROR_SUCCESS);
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(value.data, written_approval());
    }

    // A failed query is recorded as a test failure and returned as false, so an EXPECT_FALSE on
    // the result cannot hide an error.
    static bool enabled(LoginEntry& e) {
        auto r = e.is_enabled();
        EXPECT_TRUE(r) << r.error().message;
        return r && *r;
    }

    std::string program_;
    bool approved_parent_existed_ = false;
};

TEST_F(Win32LoginEntry, EnableWritesTheRunValueAndApproval) {
    create_approved_key();
    auto e = entry();
    // Establishes the starting state, so that the true at the end can only come from enable().
    ASSERT_FALSE(enabled(*e));
    auto r = e->enable();
    ASSERT_TRUE(r) << r.error().message;
    expect_run_value(command_line(program_));
    expect_approval_written();
    EXPECT_TRUE(enabled(*e));
}

// The approval that enable() wrote stays in place, yet the entry reads as disabled: without a Run
// value an approval counts for nothing.
TEST_F(Win32LoginEntry, DisableRemovesTheRunValueAndLeavesTheApproval) {
    create_approved_key();
    auto e = entry();
    ASSERT_TRUE(e->enable());
    auto r = e->disable();
    ASSERT_TRUE(r) << r.error().message;
    RawValue value;
    EXPECT_EQ(read_raw(kRun, kName, value), ERROR_FILE_NOT_FOUND);
    expect_approval_written();
    EXPECT_FALSE(enabled(*e));
}

TEST_F(Win32LoginEntry, EnableTwiceRewritesTheValueWithTheLatestPath) {
    create_approved_key();
    ASSERT_TRUE(entry(kSpacedPath)->enable());
    // Leaves a disapproving value behind, with its last eight bytes set to 1 to 8. The second
    // enable() has to replace both this and the other program's path.
    ASSERT_EQ(write_raw(kApproved, kName, REG_BINARY, {0x03, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}), ERROR_SUCCESS);
    auto second = entry();
    auto r = second->enable();
    ASSERT_TRUE(r) << r.error().message;
    expect_run_value(command_line(program_));
    expect_approval_written();
    EXPECT_TRUE(enabled(*second));
}

TEST_F(Win32LoginEntry, DisableWithoutAnEntryFailsWithTheSystemsText) {
    RawValue value;
    ASSERT_EQ(read_raw(kRun, kName, value), ERROR_FILE_NOT_FOUND);
    // Disabling an entry that does not exist is an error, not a silent success, and the state
    // stays disabled.
    auto e = entry();
    auto r = e->disable();
    ASSERT_FALSE(r);
    // The system's own code for deleting a missing value; Wine's wording differs from
    // Windows', so the text is compared with the system's text for that code.
    LSTATUS code = delete_raw(kRun, kName);
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
    expect_system_text(r.error().message, static_cast<DWORD>(code));
    EXPECT_FALSE(enabled(*e));
}

// Pins the rule for the approval value: the entry is off when the value has at least eight bytes
// and one of the last eight is not zero. So 3, 9, 9, 9 and eight zeros is on, eight ones are off,
// and seven bytes of 0xff are too short to count. The first byte alone does not decide.
TEST_F(Win32LoginEntry, ApprovalValueDecides) {
    struct Case {
        const char* what;
        std::optional<std::vector<BYTE>> approval;  // nothing: no value in the key
        bool enabled;
    };
    const Case cases[] = {
        {"no approval value", std::nullopt, true},
        {"as enable writes it", written_approval(), true},
        {"switched off in the task manager: 0x03 and a time", std::vector<BYTE>{3, 0, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0x01}, false},
        {"only the last byte set", std::vector<BYTE>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {"first of the last eight set", std::vector<BYTE>{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"only bytes before the last eight set", std::vector<BYTE>{3, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"eight bytes, all set", std::vector<BYTE>{1, 1, 1, 1, 1, 1, 1, 1}, false},
        {"shorter than eight bytes", std::vector<BYTE>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, true},
        {"empty", std::vector<BYTE>{}, true},
    };
    create_approved_key();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = entry();
        // Every pass starts with enable(), which supplies the Run value and also the approval
        // value that the delete branch expects to find.
        ASSERT_TRUE(e->enable());
        if (c.approval)
            ASSERT_EQ(write_raw(kApproved, kName, REG_BINARY, *c.approval), ERROR_SUCCESS);
        else
            ASSERT_EQ(delete_raw(kApproved, kName), ERROR_SUCCESS);
        EXPECT_EQ(enabled(*e), c.enabled);
        // enable approves the entry again, whatever was there.
        ASSERT_TRUE(e->enable());
        expect_approval_written();
        EXPECT_TRUE(enabled(*e));
    }
}

TEST_F(Win32LoginEntry, WithoutTheApprovalKeyEnableWritesTheRunValueAlone) {
    // The test needs a registry without this key, so it stops here where Explorer has already
    // created one.
    ASSERT_FALSE(key_exists(kApproved)) << "a fresh Wine prefix has no StartupApproved key";
    auto e = entry();
    auto r = e->enable();
    ASSERT_TRUE(r) << r.error().message;
    expect_run_value(command_line(program_));
    // enable() must succeed without creating the approval key or its parent.
    EXPECT_FALSE(key_exists(kApproved));
    EXPECT_FALSE(key_exists(kApprovedParent));
    EXPECT_TRUE(enabled(*e));
}

// The value's type decides, not its content: text naming another program still counts as enabled,
// while the same kind of text stored as REG_BINARY does not. No approval value exists here, so the
// Run value is judged alone.
TEST_F(Win32LoginEntry, OnlyATextRunValueCounts) {
    std::wstring multi = L"\"C:\\x.exe\"";
    multi.push_back(L'\0');  // REG_MULTI_SZ ends in two NULs; utf16z adds the second
    const struct {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
        bool enabled;
    } cases[] = {
        {"REG_SZ naming another program", REG_SZ, utf16z(L"\"D:\\moved\\old.exe\" --autostart"), true},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ, utf16z(L"\"%ProgramFiles%\\x.exe\" --autostart"), true},
        {"REG_MULTI_SZ", REG_MULTI_SZ, utf16z(multi), true},
        {"REG_DWORD", REG_DWORD, {1, 0, 0, 0}, false},
        {"REG_QWORD", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"REG_BINARY holding text", REG_BINARY, utf16z(L"\"C:\\x.exe\" --autostart"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces type and data together, so the cases need no cleanup in between.
        ASSERT_EQ(write_raw(kRun, kName, c.type, c.data), ERROR_SUCCESS);
        EXPECT_EQ(enabled(*entry()), c.enabled);
    }
}

TEST_F(Win32LoginEntry, ProgramPathWithSpacesIsQuoted) {
    ASSERT_TRUE(entry(kSpacedPath)->enable());
    // Written out in full instead of built with command_line(), so this check does not depend on
    // that helper's quoting.
    expect_run_value(LR"("C:\Program Files\파듬 위젯\tovarin-widget.exe" --autostart)");
}

TEST_F(Win32LoginEntry, KoreanNameReadBackByRegExport) {
    ASSERT_TRUE(entry(kSpacedPath)->enable());

    std::wstring file = temp_folder() + L"tovarin-run-export.reg";
    // The /y switch overwrites a file left from an earlier run; without it reg.exe would ask and
    // wait for an answer.
    auto reg = run_process(L"reg.exe export \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\" \"" + file +
                           L"\" /y");
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg->exit_code, 0u) << reg->output;

    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<char> bytes(static_cast<std::size_t>(GetFileSize(h, nullptr)));
    DWORD got = 0;
    BOOL read = ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(h);
    // Deleted before the checks below, so a failing one leaves no file behind.
    DeleteFileW(file.c_str());
    ASSERT_TRUE(read && got == bytes.size());

    // UTF-16 little-endian with its byte-order mark.
    ASSERT_GE(bytes.size(), 2u);
    ASSERT_EQ(static_cast<unsigned char>(bytes[0]), 0xff);
    ASSERT_EQ(static_cast<unsigned char>(bytes[1]), 0xfe);
    // Two bytes for each UTF-16 unit after the two-byte mark: a file of 10 bytes gives 4 units.
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
    // .reg escapes backslashes and quotation marks in names and data.
    EXPECT_NE(text.find(LR"("파듬 위젯"="\"C:\\Program Files\\파듬 위젯\\tovarin-widget.exe\" --autostart")" L"\r\n"),
              std::wstring::npos)
        << narrow(text);
}

TEST(Win32Registry, OpeningAMissingKeyFailsWithTheSystemsTextAndCreatesNothing) {
    constexpr wchar_t missing[] = L"Software\\tovarin-test-missing-key";
    ASSERT_FALSE(key_exists(missing));
    auto registry = make_win32_registry();
    // Both kinds of access are tried because a request to write could be the one that creates the
    // key; its absence is checked again after each.
    for (auto access : {Registry::Access::SetValue, Registry::Access::Read}) {
        auto key = registry->open_current_user(narrow(missing), access);
        ASSERT_FALSE(key);
        HKEY raw = nullptr;
        LSTATUS code = RegOpenKeyExW(HKEY_CURRENT_USER, missing, 0, KEY_READ, &raw);
        EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
        expect_system_text(key.error().message, static_cast<DWORD>(code));
        EXPECT_FALSE(key_exists(missing));
    }
}

// Goes both ways: values set through the wrapper are read raw, then those and one raw value are
// read through the wrapper.
TEST(Win32Registry, ValuesRoundTripWithTheirTypeAndBytes) {
    constexpr wchar_t path[] = L"Software\\tovarin-test-values";
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(raw);
    auto registry = make_win32_registry();
    {
        // Lives in its own block, so the key opened for writing is gone before the values are read
        // back.
        auto key = registry->open_current_user(narrow(path), Registry::Access::SetValue);
        ASSERT_TRUE(key) << key.error().message;
        ASSERT_TRUE((*key)->set_string("텍스트", "\"C:\\파듬\\x.exe\" --autostart"));
        ASSERT_TRUE((*key)->set_binary("bytes", {0, 1, 0xfe, 0xff}));
    }
    RawValue text, bytes;
    ASSERT_EQ(read_raw(path, L"텍스트", text), ERROR_SUCCESS);
    EXPECT_EQ(text.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(text.data, utf16z(L"\"C:\\파듬\\x.exe\" --autostart"));
    ASSERT_EQ(read_raw(path, L"bytes", bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(bytes.data, (std::vector<BYTE>{0, 1, 0xfe, 0xff}));
    // The number 7 as four little-endian bytes. The query below has to return these bytes
    // unchanged, just as it returns a string with its terminating NUL.
    ASSERT_EQ(write_raw(path, L"number", REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);

    auto key = registry->open_current_user(narrow(path), Registry::Access::Read);
    ASSERT_TRUE(key) << key.error().message;
    const struct {
        const char* name;
        RegistryKey::Type type;
        std::vector<BYTE> data;
    } cases[] = {
        {"텍스트", RegistryKey::Type::String, utf16z(L"\"C:\\파듬\\x.exe\" --autostart")},
        {"bytes", RegistryKey::Type::Binary, {0, 1, 0xfe, 0xff}},
        {"number", RegistryKey::Type::DWord, {7, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = (*key)->query(c.name);
        ASSERT_TRUE(value) << value.error().message;
        ASSERT_TRUE(value->has_value());
        EXPECT_EQ((*value)->type, c.type);
        EXPECT_EQ((*value)->data, c.data);
    }
    // A missing value is a success holding nothing, unlike a missing key, which is an error on
    // opening.
    auto missing = (*key)->query("no such value");
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_FALSE(missing->has_value());
    // Lets go of the open key before its tree is deleted.
    key->reset();
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, path), ERROR_SUCCESS);
}

TEST(Win32Registry, ADeniedWriteFailsWithTheSystemsText) {
    auto key = make_win32_registry()->open_current_user(narrow(kRun), Registry::Access::Read);
    ASSERT_TRUE(key) << key.error().message;
    // The key was opened for reading only, so the write has to be refused.
    auto r = (*key)->set_string(kNameUtf8, "x");
    ASSERT_FALSE(r);
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &raw), ERROR_SUCCESS);
    // The text L"x" in UTF-16 with its NUL. The raw write repeats the refused one on a read-only
    // handle to obtain the system's code for it.
    BYTE data[] = {'x', 0, 0, 0};
    LSTATUS code = RegSetValueExW(raw, kName, 0, REG_SZ, data, sizeof data);
    RegCloseKey(raw);
    EXPECT_EQ(code, ERROR_ACCESS_DENIED);
    expect_system_text(r.error().message, static_cast<DWORD>(code));
    RawValue value;
    // Nothing may have been stored. This test has no fixture, so the check relies on the value
    // being absent beforehand.
    EXPECT_EQ(read_raw(kRun, kName, value), ERROR_FILE_NOT_FOUND);
}

TEST(ProgramPath, IsThisProgramsFile) {
    auto path = current_program_path();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, narrow(own_file()));
    // Ties the test to the executable's name: renaming the build target means changing this too.
    EXPECT_TRUE(path->ends_with("\\win32_login_entry_test.exe")) << *path;
}

}  // namespace

// With --print-program-path it prints the path without a line break and exits before the test
// framework starts, with status 1 and the error on stderr if the path cannot be found. Otherwise
// it runs the tests.
int main(int argc, char** argv) {
    // For program_path_long.sh, which starts a copy of this program from a long path.
    if (argc == 2 && std::string_view(argv[1]) == "--print-program-path") {
        auto path = current_program_path();
        if (!path) {
            std::fprintf(stderr, "%s\n", path.error().message.c_str());
            return 1;
        }
        std::fwrite(path->data(), 1, path->size(), stdout);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
