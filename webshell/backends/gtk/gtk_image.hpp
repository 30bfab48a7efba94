// Images of the shell as GDK pixbufs.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gtk_owned.hpp"
#include "webshell/error.hpp"
#include "webshell/image.hpp"

namespace webshell::gtk {

// A pixbuf holding its own copy of the straight RGBA pixels.
Result<ObjectRef<GdkPixbuf>> pixbuf_from(const Image& image);

}  // namespace webshell::gtk
