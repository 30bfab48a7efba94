// The per-user registry through the wide-character Win32 calls.
#ifndef _WIN32
#error "win32_registry.cpp is for Windows builds only"
#endif

#include "autostart/win32_registry.hpp"
#include "webshell/win32_text.hpp"

#include <windows.h>

#include <string>

namespace tovarin::autostart {
namespace {

using webshell::win32::widen;

std::string system_text(LSTATUS code) { return webshell::win32::system_message(static_cast<DWORD>(code)); }

// std::unexpected converts to a Result of any value type, so check, query and open_current_user
// can all return it.
std::unexpected<webshell::Error> failure(LSTATUS code) { return webshell::fail(system_text(code)); }

webshell::Result<void> check(LSTATUS code) {
    if (code != ERROR_SUCCESS) return failure(code);
    return {};
}

// registry.hpp spells these codes out as plain numbers; the build stops here if they ever differ
// from the Windows headers.
static_assert(RegistryKey::kSz == REG_SZ && RegistryKey::kExpandSz == REG_EXPAND_SZ &&
              RegistryKey::kMultiSz == REG_MULTI_SZ && RegistryKey::kBinary == REG_BINARY &&
              RegistryKey::kDWord == REG_DWORD);

// Owns the open key handle and closes it on destruction. Copying is deleted because two owners
// would close the same handle twice.
class Win32Key final : public RegistryKey {
public:
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override { RegCloseKey(key_); }
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    webshell::Result<void> set_string(std::string_view name, std::string_view text) override {
        std::wstring data = widen(text);
        // The size is in bytes, not characters: "ab" gives (2 + 1) * 2 = 6.
        auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with the terminating NUL
        return check(RegSetValueExW(key_, widen(name).c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(data.c_str()), bytes));
    }

    webshell::Result<void> set_binary(std::string_view name, const std::vector<std::uint8_t>& bytes) override {
        return check(RegSetValueExW(key_, widen(name).c_str(), 0, REG_BINARY, bytes.data(),
                                    static_cast<DWORD>(bytes.size())));
    }

    webshell::Result<void> delete_value(std::string_view name) override {
        return check(RegDeleteValueW(key_, widen(name).c_str()));
    }

    webshell::Result<std::optional<Value>> query(std::string_view name) override {
        std::wstring wide = widen(name);
        DWORD type = 0;
        DWORD size = 0;
        // With no data buffer this call only reports the type and size, and the loop below then
        // reads the data.
        LSTATUS rc = RegQueryValueExW(key_, wide.c_str(), nullptr, &type, nullptr, &size);
        std::vector<std::uint8_t> data;
        // The value may grow between asking its size and reading it.
        while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
            data.resize(size);
            // `size` goes in as the buffer's capacity and comes back as the bytes stored, or as
            // the bytes needed on ERROR_MORE_DATA. If 10 bytes were measured and the value has
            // grown to 24, this call fails with 24 in `size`, and the next turn resizes to that
            // and reads again.
            rc = RegQueryValueExW(key_, wide.c_str(), nullptr, &type, data.data(), &size);
            if (rc == ERROR_SUCCESS) {
                // The value may also have shrunk since it was measured, so the unused tail is
                // dropped.
                data.resize(size);
                return Value{RegistryKey::type_of_code(type), std::move(data)};
            }
        }
        // A missing value is an ordinary answer, not an error; other failures carry the system's
        // text.
        if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
        return failure(rc);
    }

private:
    HKEY key_;
};

class Win32Registry final : public Registry {
public:
    webshell::Result<std::unique_ptr<RegistryKey>> open_current_user(std::string_view path, Access access) override {
        HKEY key = nullptr;
        // A key opened for SetValue can write and delete values but not query them, so a caller
        // that reads has to ask for Read.
        REGSAM rights = access == Access::SetValue ? KEY_SET_VALUE : KEY_READ;
        if (LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, widen(path).c_str(), 0, rights, &key); rc != ERROR_SUCCESS)
            return failure(rc);
        // The handle now belongs to the Win32Key, which closes it when the caller lets go.
        return std::make_unique<Win32Key>(key);
    }
};

}  // namespace

std::unique_ptr<Registry> make_win32_registry() { return std::make_unique<Win32Registry>(); }

}  // namespace tovarin::autostart
