// Windows: the Run key of the user's registry.
#ifndef _WIN32
#error "platform_entry_win32.cpp is for Windows builds only"
#endif

#include "autostart/autostart_facility.hpp"
#include "autostart/registry_login_entry.hpp"
#include "autostart/win32_registry.hpp"

namespace tovarin::autostart {

std::unique_ptr<LoginEntry> make_platform_entry(const EntrySettings& settings) {
    return std::make_unique<RegistryLoginEntry>(make_win32_registry(), settings);
}

}  // namespace tovarin::autostart
