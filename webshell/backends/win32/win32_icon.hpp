#pragma once

#include <windows.h>

#include "webshell/image.hpp"

namespace webshell::win32 {

// An icon from straight RGBA pixels; nullptr when the system refuses it.
HICON make_icon(const Image& image);

}  // namespace webshell::win32
