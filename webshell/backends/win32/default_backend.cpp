// The backend a Windows build is made with: the Win32 one.
#include "win32_backend.hpp"

namespace webshell {

Result<std::unique_ptr<Backend>> make_default_backend() {
    auto backend = win32::Win32Backend::create();
    if (!backend) return std::unexpected(backend.error());
    return std::unique_ptr<Backend>(std::move(*backend));
}

}  // namespace webshell
