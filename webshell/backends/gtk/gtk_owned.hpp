// Owning handles for GLib things: GObject references and g_free'd memory.
#pragma once

#include <glib-object.h>

#include "webshell/unique_handle.hpp"

namespace webshell::gtk {

// One reference to a GObject (a floating one must be sunk first).
template <class T>
using ObjectRef = UniqueHandle<T*, &g_object_unref>;

// Text or a buffer that GLib allocated and g_free releases.
using GText = UniqueHandle<gchar*, &g_free>;

}  // namespace webshell::gtk
