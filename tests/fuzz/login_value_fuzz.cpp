// The start-at-login rules on arbitrary registry contents: a Run value and an approval
// value of any type code and any bytes, either key present or not, in a registry held in
// memory. is_enabled must follow the rules below exactly; enable then writes the entry
// that is_enabled accepts, and disable removes it.
//
// Input: one byte of flags (Run key, Run value, approval key, approval value), a byte of
// Run value type code and one of approval type code, a byte giving the length of the
// Run value's data; that data, then the approval value's data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "autostart/registry_login_entry.hpp"
#include "fuzz_check.hpp"
#include "memory_registry.hpp"

namespace {

using tovarin::autostart::EntrySettings;
using tovarin::autostart::kApprovedKey;
using tovarin::autostart::kRunKey;
using tovarin::autostart::MemoryRegistry;
using tovarin::autostart::RegistryKey;
using tovarin::autostart::RegistryLoginEntry;

const EntrySettings kSettings{"파듬 위젯", "com.dravenko.tovarin.widget", "C:\\Program Files\\파듬\\tovarin.exe",
                              {"--autostart"}};

// The rules, written from their statement: text types count as present (REG_SZ 1,
// REG_EXPAND_SZ 2, REG_MULTI_SZ 7); approval data lets the entry run unless it has at
// least 8 bytes and one of its last 8 is not zero.
bool expected_enabled(bool run_value, std::uint32_t run_code, bool approval_key, bool approval_value,
                      const std::vector<std::uint8_t>& approval) {
    if (!run_value || (run_code != 1 && run_code != 2 && run_code != 7)) return false;
    if (!approval_key || !approval_value || approval.size() < 8) return true;
    for (std::size_t i = approval.size() - 8; i < approval.size(); ++i)
        if (approval[i] != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t flags = data[0];
    const bool run_key = flags & 1, run_value = flags & 2, approval_key = flags & 4, approval_value = flags & 8;
    // Codes beyond the named ones, high ones included.
    const std::uint32_t run_code = flags & 0x10 ? 0xffff0000u | data[1] : data[1];
    const std::uint32_t approval_code = data[2];
    std::span<const std::uint8_t> rest(data + 4, size - 4);
    const std::size_t run_size = std::min<std::size_t>(data[3], rest.size());
    const std::vector<std::uint8_t> run_data(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(run_size));
    const std::vector<std::uint8_t> approval(rest.begin() + static_cast<std::ptrdiff_t>(run_size), rest.end());

    auto registry = std::make_shared<MemoryRegistry>();
    if (!run_key) registry->remove_key(kRunKey);
    if (run_key && run_value) registry->put(kRunKey, kSettings.app_name, {RegistryKey::type_of_code(run_code), run_data});
    if (approval_key) registry->create_key(kApprovedKey);
    if (approval_key && approval_value)
        registry->put(kApprovedKey, kSettings.app_name, {RegistryKey::type_of_code(approval_code), approval});

    RegistryLoginEntry entry(registry, kSettings);
    auto enabled = entry.is_enabled();
    if (!run_key) {
        FUZZ_CHECK(!enabled, "is_enabled without a Run key must fail");
        FUZZ_CHECK(enabled.error().message == MemoryRegistry::kNotFound, "the failure is not the system's text");
        FUZZ_CHECK(!entry.enable() && !entry.disable(), "enable and disable without a Run key must fail");
        return 0;
    }
    FUZZ_CHECK(enabled.has_value(), "is_enabled failed on a readable registry");
    FUZZ_CHECK(*enabled == expected_enabled(run_value, run_code, approval_key, approval_value, approval),
               "is_enabled does not follow the rules");
    // The approval rule on the bytes alone.
    FUZZ_CHECK(RegistryLoginEntry::approval_allows(approval) == expected_enabled(true, 1, true, true, approval),
               "approval_allows does not follow the rule");

    // enable writes what is_enabled accepts, whatever was there before.
    FUZZ_CHECK(entry.enable().has_value(), "enable failed");
    auto text = registry->get_text(kRunKey, kSettings.app_name);
    FUZZ_CHECK(text && *text == "\"" + kSettings.program_path + "\" --autostart", "the Run value is not the command line");
    if (approval_key) {
        auto written = registry->get(kApprovedKey, kSettings.app_name);
        FUZZ_CHECK(written && written->type == RegistryKey::Type::Binary &&
                       written->data == RegistryLoginEntry::approved_bytes(),
                   "the approval value is not the approved bytes");
    } else {
        FUZZ_CHECK(!registry->has_key(kApprovedKey), "enable created the approval key");
    }
    auto after = entry.is_enabled();
    FUZZ_CHECK(after && *after, "is_enabled is not true after enable");

    // disable removes the Run value and leaves the approval value alone.
    auto approval_before = registry->get(kApprovedKey, kSettings.app_name);
    FUZZ_CHECK(entry.disable().has_value(), "disable failed");
    FUZZ_CHECK(!registry->get(kRunKey, kSettings.app_name), "disable left the Run value");
    auto approval_after = registry->get(kApprovedKey, kSettings.app_name);
    FUZZ_CHECK(approval_before.has_value() == approval_after.has_value() &&
                   (!approval_before || approval_before->data == approval_after->data),
               "disable touched the approval value");
    auto off = entry.is_enabled();
    FUZZ_CHECK(off && !*off, "is_enabled is not false after disable");
    FUZZ_CHECK(!entry.disable(), "disable of a missing entry must fail");
    return 0;
}
