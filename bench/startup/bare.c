// The engine's floor: one GtkWindow with one WebKitWebView and nothing else, plus a
// fetch-to-scheme endpoint (ipc://localhost/<key>) that answers every POST at once, so
// the widget's start-up, memory and call bridge can be compared with what the engine
// alone costs.
//
// usage: bare [--no-compositing] [--refuse] URL
//   --refuse  answer every call as the widget answers a caller it does not admit: status
//             400, a JSON text, and the widget's response headers
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean refuse = FALSE;

static void answer_ipc(WebKitURISchemeRequest* request, gpointer user_data) {
    (void)user_data;
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = in ? soup_message_headers_get_one(in, "Origin") : NULL;
    // Echo the body so the page pays for a reply of the same size as the widget's.
    GBytes* body = NULL;
    GInputStream* in_body = webkit_uri_scheme_request_get_http_body(request);
    if (in_body) {
        body = g_input_stream_read_bytes(in_body, 65536, NULL, NULL);
        g_object_unref(in_body);
    }
    if (refuse) {
        static const char text[] = "\"this caller may not call plugin:app|version\"";
        if (body) g_bytes_unref(body);
        body = g_bytes_new_static(text, sizeof text - 1);
    }
    if (!body || g_bytes_get_size(body) == 0) {
        if (body) g_bytes_unref(body);
        body = g_bytes_new_static("null", 4);
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
    if (refuse) webkit_uri_scheme_response_set_status(response, 400, NULL);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(out, "Access-Control-Allow-Origin", origin ? origin : "*");
    soup_message_headers_append(out, "X-Content-Type-Options", "nosniff");
    if (refuse) {
        soup_message_headers_append(out, "Content-Type", "application/json");
        soup_message_headers_append(out, "Cache-Control", "no-store");
        soup_message_headers_append(out, "Vary", "Origin");
    }
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

int main(int argc, char** argv) {
    gboolean no_compositing = FALSE;
    const char* url = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--no-compositing") == 0)
            no_compositing = TRUE;
        else if (strcmp(argv[i], "--refuse") == 0)
            refuse = TRUE;
        else
            url = argv[i];
    }
    if (!url) {
        g_printerr("usage: %s [--no-compositing] [--refuse] URL\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        g_printerr("bare: cannot open the display\n");
        return 1;
    }

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "ipc", answer_ipc, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 780);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    if (no_compositing) {
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
