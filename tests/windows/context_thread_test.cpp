// The context thread on Windows: the configuration routine runs on a thread created
// with an 8 MiB stack, and the stack really holds that much.
#include <windows.h>
#include <process.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "context_thread.hpp"

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kUse = 7 * 1024 * 1024;
constexpr DWORD kStackOverflow = 0xC00000FD;  // STATUS_STACK_OVERFLOW

// Puts `kUse` bytes on the stack at once and writes and reads every page of it.
__attribute__((noinline)) bool use_seven_mebibytes() {
    volatile unsigned char block[kUse];
    for (std::size_t i = 0; i < kUse; i += kPage) block[i] = static_cast<unsigned char>(i / kPage);
    for (std::size_t i = 0; i < kUse; i += kPage)
        if (block[i] != static_cast<unsigned char>(i / kPage)) return false;
    return true;
}

unsigned __stdcall default_stack_thread(void*) { return use_seven_mebibytes() ? 0 : 1; }

TEST(ContextThread, HasAnEightMebibyteStackThatHoldsSevenMebibytes) {
    ASSERT_EQ(tovarin::kContextStackSize, 8u * 1024 * 1024);
    ULONG_PTR low = 0, high = 0;
    DWORD thread = 0;
    bool used = false;
    auto r = tovarin::run_on_context_thread([&] {
        thread = GetCurrentThreadId();
        GetCurrentThreadStackLimits(&low, &high);
        used = use_seven_mebibytes();
    });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_NE(thread, 0u);
    EXPECT_NE(thread, GetCurrentThreadId());
    EXPECT_GE(high - low, tovarin::kContextStackSize);
    EXPECT_TRUE(used);
}

// The same use on a thread with the executable's default stack overflows: the test
// above would notice a stack that is too small.
TEST(ContextThread, DefaultStackCannotHoldIt) {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring command = L"\"" + self + L"\" --default-stack-thread";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        << "error " << GetLastError();
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    EXPECT_EQ(code, kStackOverflow);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--default-stack-thread") {
        // End with the exception's code instead of starting a debugger.
        SetErrorMode(SEM_NOGPFAULTERRORBOX);
        auto handle = _beginthreadex(nullptr, 0, default_stack_thread, nullptr, 0, nullptr);
        if (handle == 0) return 2;
        WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
        DWORD code = 0;
        GetExitCodeThread(reinterpret_cast<HANDLE>(handle), &code);
        return static_cast<int>(code);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
