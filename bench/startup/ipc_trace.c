// Preloaded into the widget and into the bare program during the bridge runs: notes
// the monotonic time at which each call to ipc://... is answered, so the round trip is
// timed on the host side (the page's clock ticks in whole milliseconds). With
// sequential calls the time between two answers is one full round trip.
//
// Output: one line per answer, "<nanoseconds>\n", to the file named by
// TOVARIN_BENCH_TRACE (opened on the first answer).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitURISchemeResponse WebKitURISchemeResponse;
typedef struct _GInputStream GInputStream;
typedef struct _GError GError;

static int trace_fd = -2;

static void note(WebKitURISchemeRequest* request) {
    static const char* (*get_uri)(WebKitURISchemeRequest*);
    if (!get_uri) get_uri = (const char* (*)(WebKitURISchemeRequest*))dlsym(RTLD_NEXT, "webkit_uri_scheme_request_get_uri");
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* uri = get_uri ? get_uri(request) : NULL;
    if (!uri || strncmp(uri, "ipc:", 4) != 0) return;
    if (trace_fd == -2) {
        const char* path = getenv("TOVARIN_BENCH_TRACE");
        trace_fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (trace_fd < 0) return;
    char line[32];
    int n = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    if (write(trace_fd, line, (size_t)n) < 0) trace_fd = -1;
}

void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request, WebKitURISchemeResponse* response) {
    static void (*real)(WebKitURISchemeRequest*, WebKitURISchemeResponse*);
    if (!real) real = (void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*))dlsym(RTLD_NEXT, __func__);
    note(request);
    real(request, response);
}

void webkit_uri_scheme_request_finish(WebKitURISchemeRequest* request, GInputStream* stream, long long length,
                                      const char* content_type) {
    static void (*real)(WebKitURISchemeRequest*, GInputStream*, long long, const char*);
    if (!real) real = (void (*)(WebKitURISchemeRequest*, GInputStream*, long long, const char*))dlsym(RTLD_NEXT, __func__);
    note(request);
    real(request, stream, length, content_type);
}

void webkit_uri_scheme_request_finish_error(WebKitURISchemeRequest* request, GError* error) {
    static void (*real)(WebKitURISchemeRequest*, GError*);
    if (!real) real = (void (*)(WebKitURISchemeRequest*, GError*))dlsym(RTLD_NEXT, __func__);
    note(request);
    real(request, error);
}
