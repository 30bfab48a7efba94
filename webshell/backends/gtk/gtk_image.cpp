// Images of the shell as GDK pixbufs.
#include "gtk_image.hpp"

#include <string>

namespace webshell::gtk {

// Checks that an image is not empty and that its buffer matches its dimensions, then wraps a copy
// of its RGBA bytes in a GdkPixbuf, or returns an error.
Result<ObjectRef<GdkPixbuf>> pixbuf_from(const Image& image) {
    const auto w = image.width(), h = image.height();
    if (image.empty() || w == 0 || h == 0) return fail("the image is empty");
    if (image.rgba().size() != std::size_t(w) * h * 4)
        return fail("the image's pixels do not fill " + std::to_string(w) + " x " + std::to_string(h));
    UniqueHandle<GBytes*, &g_bytes_unref> bytes(g_bytes_new(image.rgba().data(), image.rgba().size()));
    // The pixbuf takes its own reference to the bytes, so they outlive `bytes`. Rows are unpadded:
    // a width of 16 gives a stride of 64.
    ObjectRef<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(w), int(h), int(w) * 4));
    if (!pixbuf) return fail("the image cannot be turned into a pixbuf");
    return pixbuf;
}

}  // namespace webshell::gtk
