// The program's own file on Linux: the kernel's link /proc/self/exe.
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "autostart/autostart_facility.hpp"

namespace tovarin::autostart {

webshell::Result<std::string> current_program_path() {
    std::vector<char> buffer(256);
    while (true) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            int code = errno;
            return webshell::fail("cannot determine the program's own path: " + std::generic_category().message(code));
        }
        // A full buffer may have cut the path short.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tovarin::autostart
