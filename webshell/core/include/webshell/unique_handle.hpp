// Ownership of a native handle, released exactly once.
#pragma once

#include <utility>

namespace webshell {

// Owns one native handle (a GObject reference, an HICON, a COM pointer, ...) and
// releases it once with `Release` unless it is empty.
//   using IconHandle = UniqueHandle<HICON, [](HICON h) { DestroyIcon(h); }>;
template <class T, auto Release, T Empty = T{}>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(T handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    T get() const { return handle_; }
    explicit operator bool() const { return handle_ != Empty; }
    // Gives up ownership without releasing.
    T release() { return std::exchange(handle_, Empty); }
    void reset(T handle = Empty) {
        T old = std::exchange(handle_, handle);
        if (old != Empty) Release(old);
    }

private:
    T handle_ = Empty;
};

}  // namespace webshell
