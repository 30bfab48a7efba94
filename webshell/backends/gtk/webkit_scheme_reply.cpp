// Finishing a custom-scheme request with a complete HTTP-like response.
#include "webkit_scheme_reply.hpp"

#include <libsoup/soup.h>

#include "gtk_owned.hpp"

namespace webshell::gtk {

// The status goes out as given. Content-Type is set twice, on the response and in the header list,
// so callers need not put it in headers; a Content-Type passed there would be appended as a
// further entry.
void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                    std::vector<std::uint8_t> body, const Headers& headers) {
    // The vector moves to the heap because the stream reads it after this function returns; the
    // free function deletes it when the last reference to the bytes goes.
    auto* owned = new std::vector<std::uint8_t>(std::move(body));
    UniqueHandle<GBytes*, &g_bytes_unref> bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));

    ObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    // A string_view need not end in a null character, which the C calls below rely on.
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());

    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(soup_headers, "Content-Type", type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes ownership

    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace webshell::gtk
