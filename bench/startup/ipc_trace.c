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
//
// With TOVARIN_BENCH_SOCKETS set to a folder, every process it is preloaded into (the
// web process inherits it) also stamps each sendmsg and recvmsg, into <folder>/<pid>.bin:
// records of {int64 ns, int32 fd, int32 bytes, int32 thread, int32 1 = sent / 2 = received},
// written into a mapped file so that they survive the process being killed.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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

typedef struct {
    int64_t ns;
    int32_t fd, bytes, thread, direction;
} SocketStamp;

enum { kMaxStamps = 4 << 20 };
static SocketStamp* stamps;
static uint64_t stamp_count;

__attribute__((constructor)) static void map_socket_stamps(void) {
    const char* folder = getenv("TOVARIN_BENCH_SOCKETS");
    char name[4096];
    if (!folder || snprintf(name, sizeof name, "%s/%d.bin", folder, (int)getpid()) >= (int)sizeof name) return;
    int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const size_t size = (size_t)kMaxStamps * sizeof(SocketStamp);
    void* mapped = ftruncate(fd, (off_t)size) == 0 ? mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                   : MAP_FAILED;
    close(fd);
    if (mapped != MAP_FAILED) stamps = mapped;
}

static void stamp_socket(int fd, ssize_t bytes, int direction) {
    if (!stamps || bytes <= 0) return;
    uint64_t i = __atomic_fetch_add(&stamp_count, 1, __ATOMIC_RELAXED);
    if (i >= kMaxStamps) return;
    stamps[i] = (SocketStamp){now_ns(), fd, (int32_t)bytes, (int32_t)syscall(SYS_gettid), direction};
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
    static ssize_t (*real)(int, const struct msghdr*, int);
    if (!real) real = (ssize_t (*)(int, const struct msghdr*, int))dlsym(RTLD_NEXT, __func__);
    ssize_t sent = real(fd, message, flags);
    stamp_socket(fd, sent, 1);
    return sent;
}

ssize_t recvmsg(int fd, struct msghdr* message, int flags) {
    static ssize_t (*real)(int, struct msghdr*, int);
    if (!real) real = (ssize_t (*)(int, struct msghdr*, int))dlsym(RTLD_NEXT, __func__);
    ssize_t received = real(fd, message, flags);
    stamp_socket(fd, received, 2);
    return received;
}
