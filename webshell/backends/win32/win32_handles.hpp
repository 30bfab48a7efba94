// Owners of the icon, bitmap and menu handles the Win32 backend keeps.
#pragma once

#include <windows.h>

#include "webshell/unique_handle.hpp"

namespace webshell::win32 {

inline void destroy_icon(HICON h) { DestroyIcon(h); }
inline void delete_bitmap(HBITMAP h) { DeleteObject(h); }
inline void destroy_menu(HMENU h) { DestroyMenu(h); }

using IconHandle = UniqueHandle<HICON, &destroy_icon>;
using BitmapHandle = UniqueHandle<HBITMAP, &delete_bitmap>;
using MenuHandle = UniqueHandle<HMENU, &destroy_menu>;

}  // namespace webshell::win32
