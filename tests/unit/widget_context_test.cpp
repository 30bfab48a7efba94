// The record the widget is built from, and the thread with a large stack it is made on.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "widget_context.hpp"
#include "context_thread.hpp"
#include "tables.hpp"

namespace {

// Checks the record the widget starts from and the helper that runs a function on a thread with a
// chosen stack size. The record is compared with literal values and with the tables it points to.
// The thread tests pass lambdas that write to the test's locals by reference and read them after
// the call returns, which works because the helper waits for the body. Failures to create the
// thread come back as an error, and the body then does not run.
constexpr std::size_t kMiB = 1024 * 1024;

// The stack size of the calling thread as the system reports it; nothing where it cannot.
std::optional<std::size_t> stack_size_of_this_thread() {
#if defined(__GLIBC__)
    pthread_attr_t attr;
    // On failure `attr` was not filled in, so this path leaves without destroying it.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::nullopt;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    // The attributes may own memory that the query allocated, so they are released once the size
    // is read.
    pthread_attr_destroy(&attr);
    return size;
#else
    return std::nullopt;
#endif
}

// Writes to every page of a local buffer of `kBytes` so that the stack must really hold it.
template <std::size_t kBytes>
[[gnu::noinline]] unsigned touch_stack() {
    // volatile keeps the writes and reads from being optimised away, and noinline keeps the buffer
    // in this function's own frame.
    volatile unsigned char buffer[kBytes];
    // Stores the page number cut to one byte, so page 256 stores 0 again.
    for (std::size_t i = 0; i < kBytes; i += 4096) buffer[i] = static_cast<unsigned char>(i >> 12);
    // The loop stops short of the end: for 7 MiB its last index is 7335936, while the buffer ends
    // at 7340031.
    buffer[kBytes - 1] = 1;
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBytes; i += 4096) sum += buffer[i];
    return sum + buffer[kBytes - 1];
}

TEST(WidgetContext, ProducedFromTheCompiledInTables) {
    auto context = tovarin::produce_context();
    ASSERT_TRUE(context) << context.error().message;
    const auto& config = context->config;
    EXPECT_EQ(config.product_name, "파듬 위젯");
    EXPECT_EQ(config.identifier, "com.dravenko.tovarin.widget");
    ASSERT_EQ(config.windows.size(), 1u);
    EXPECT_EQ(config.windows[0].label, "main");
    EXPECT_EQ(config.windows[0].url.kind, webshell::WindowUrl::Kind::External);
    EXPECT_EQ(config.windows[0].url.text(), TOVARIN_APP_URL);
    ASSERT_TRUE(config.tray_icon);
    EXPECT_EQ(config.tray_icon->id, "tovarin-tray");

    EXPECT_EQ(context->package.name, "파듬 위젯");
    EXPECT_EQ(context->package.version.major, 0u);
    EXPECT_EQ(context->package.version.minor, 1u);
    EXPECT_EQ(context->package.version.patch, 0u);

    EXPECT_EQ(context->window_icon.width(), 32u);
    // Four bytes for each pixel: 32 x 32 x 4 = 4096.
    EXPECT_EQ(context->window_icon.rgba().size(), 32u * 32u * 4u);
    EXPECT_FALSE(context->tray_image.empty());
    // Compares addresses: the context points at the compiled-in tables and holds no copy.
    EXPECT_EQ(context->assets, &tovarin::tables::assets());
    EXPECT_EQ(context->permissions, &tovarin::tables::permissions());
}

TEST(WidgetContextThread, RunsOnANewThreadWithTheRequestedStack) {
    EXPECT_EQ(tovarin::kContextStackSize, 8'388'608u);
    // Below, at and above the default size, so ignoring the argument would show.
    for (std::size_t size : {1 * kMiB, 8 * kMiB, 16 * kMiB}) {
        SCOPED_TRACE(size);
        // Stays empty if the body never ran.
        std::optional<std::thread::id> ran_on;
        std::optional<std::size_t> reported;
        auto r = tovarin::run_on_context_thread(
            [&] {
                ran_on = std::this_thread::get_id();
                reported = stack_size_of_this_thread();
            },
            size);
        ASSERT_TRUE(r) << r.error().message;
        ASSERT_TRUE(ran_on) << "the body ran before the call returned";
        EXPECT_NE(*ran_on, std::this_thread::get_id());
        if (reported) {
            EXPECT_GE(*reported, size);
            // For 1 MiB the report must lie from 1048576 up to, but not including, 1310720.
            EXPECT_LT(*reported, size + kMiB / 4);  // the size asked for, not a default
        }
    }
}

TEST(WidgetContextThread, TheContextStackHoldsSevenMebibytes) {
    unsigned sum = 0;
    // Seven of the default eight MiB, leaving room for the other frames. Too small a stack would
    // crash the process, not fail a check.
    auto r = tovarin::run_on_context_thread([&] { sum = touch_stack<7 * kMiB>(); });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_GT(sum, 0u);
}

TEST(WidgetContextThread, ACreationFailureNamesTheStackAndTheSystemError) {
    EXPECT_EQ(tovarin::stack_size_text(tovarin::kContextStackSize), "8MiB");
    EXPECT_EQ(tovarin::stack_size_text(12345), "12345 bytes");

    bool ran = false;
    // One byte is below the smallest stack a thread may have, which the system answers with
    // EINVAL.
    auto r = tovarin::run_on_context_thread([&] { ran = true; }, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, std::string("unable to create thread with 1 bytes stack: ") + std::strerror(EINVAL));

    // More than the address space holds.
    const std::size_t huge = std::size_t{1} << 48;
    r = tovarin::run_on_context_thread([&] { ran = true; }, huge);
    ASSERT_FALSE(r);
    // 2^48 bytes divided by 2^20 is 268435456, a whole number of MiB, so the text uses that unit.
    const std::string prefix = "unable to create thread with 268435456MiB stack: ";
    EXPECT_TRUE(r.error().message.starts_with(prefix)) << r.error().message;
    // Which system error follows is left open; some text must.
    EXPECT_GT(r.error().message.size(), prefix.size());
    EXPECT_FALSE(ran);
}

}  // namespace
