// make_default_backend() for test programs: the headless backend.
#include "headless_backend.hpp"

namespace webshell {

Result<std::unique_ptr<Backend>> make_default_backend() { return std::unique_ptr<Backend>(make_headless_backend()); }

}  // namespace webshell
