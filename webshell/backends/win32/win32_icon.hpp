// Icons from the shell's RGBA images.
#pragma once

#include <windows.h>

#include "webshell/image.hpp"
#include "win32_handles.hpp"

namespace webshell::win32 {

// A 32-bit icon with alpha from straight RGBA pixels; empty when the system refuses it.
IconHandle make_icon(const Image& image);

}  // namespace webshell::win32
