// Preloaded into the widget and into the bare program during the bridge runs: notes
// the monotonic time at which each call to ipc://... is answered, so the round trip is
// timed on the host side (the page's clock ticks in whole milliseconds). With
// sequential calls the time between two answers is one full round trip.
//
// It also notes when each call reached the host's handler: both programs ask for the
// request's headers first (for its Origin), so the first such call per request marks it.
// The two split a round trip into the host's own share (arrival to answer) and the rest
// (engine, transport and page).
//
// Output: one line per answer, "<nanoseconds>\n", to the file named by
// TOVARIN_BENCH_TRACE (opened on the first answer); one line per arrival to the same name
// with ".arrive" appended.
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
typedef struct _SoupMessageHeaders SoupMessageHeaders;

static int trace_fd = -2;
static int arrive_fd = -2;
static WebKitURISchemeRequest* arrived;  // the request whose arrival is noted, until it is answered

static long long now_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int is_call(WebKitURISchemeRequest* request) {
    static const char* (*get_uri)(WebKitURISchemeRequest*);
    if (!get_uri) get_uri = (const char* (*)(WebKitURISchemeRequest*))dlsym(RTLD_NEXT, "webkit_uri_scheme_request_get_uri");
    const char* uri = get_uri ? get_uri(request) : NULL;
    return uri && strncmp(uri, "ipc:", 4) == 0;
}

static void put(int* fd, const char* suffix, long long stamp) {
    if (*fd == -2) {
        const char* path = getenv("TOVARIN_BENCH_TRACE");
        char name[4096];
        *fd = path && snprintf(name, sizeof name, "%s%s", path, suffix) < (int)sizeof name
                  ? open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                  : -1;
    }
    if (*fd < 0) return;
    char line[32];
    int n = snprintf(line, sizeof line, "%lld\n", stamp);
    if (write(*fd, line, (size_t)n) < 0) *fd = -1;
}

static void note(WebKitURISchemeRequest* request) {
    long long stamp = now_ns();
    if (request == arrived) arrived = NULL;
    if (is_call(request)) put(&trace_fd, "", stamp);
}

SoupMessageHeaders* webkit_uri_scheme_request_get_http_headers(WebKitURISchemeRequest* request) {
    static SoupMessageHeaders* (*real)(WebKitURISchemeRequest*);
    long long stamp = now_ns();
    if (!real) real = (SoupMessageHeaders* (*)(WebKitURISchemeRequest*))dlsym(RTLD_NEXT, __func__);
    if (request != arrived && is_call(request)) {
        arrived = request;
        put(&arrive_fd, ".arrive", stamp);
    }
    return real(request);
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
