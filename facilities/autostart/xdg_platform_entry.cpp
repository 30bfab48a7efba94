// Linux and other freedesktop systems: the autostart entry in the user's config folder.
#include "autostart/autostart_facility.hpp"
#include "autostart/xdg_login_entry.hpp"

namespace tovarin::autostart {

std::unique_ptr<LoginEntry> make_platform_entry(const EntrySettings& settings) {
    return std::make_unique<XdgLoginEntry>(settings);
}

}  // namespace tovarin::autostart
