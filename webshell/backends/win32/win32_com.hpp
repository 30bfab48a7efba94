// COM plumbing for the web view: an owning interface pointer, handler objects made from
// lambdas, and the texts of HRESULTs and CoTaskMem strings.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "webshell/win32_text.hpp"

namespace webshell::win32 {

// One reference to a COM object, released once.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference the caller already holds (a new object, an out parameter).
    static ComPtr adopt(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own (an argument handed to a callback).
    static ComPtr share(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    // For an out parameter: the pointer is released first.
    T** put() {
        reset();
        return &p_;
    }
    // The same object under another of its interfaces, or empty when it has none.
    template <class U>
    ComPtr<U> query(REFIID iid) const {
        ComPtr<U> out;
        if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* p_ = nullptr;
};

// The reference count of a COM object of ours; it starts at one (the creator's).
class ComObject {
public:
    virtual ~ComObject() = default;

protected:
    ULONG add_ref() { return ++refs_; }
    ULONG release() {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// A completion or event handler (every such interface has one Invoke method) that runs
// a function object: handler<ICoreWebView2XHandler>(IID_ICoreWebView2XHandler, lambda).
template <class I, class Invoke>
class Handler;

template <class I, class... Args>
class Handler<I, HRESULT (I::*)(Args...)> final : public I, ComObject {
public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> fn) : iid_(iid), fn_(std::move(fn)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

private:
    IID iid_;
    std::function<HRESULT(Args...)> fn_;
};

template <class I, class F>
ComPtr<I> handler(const IID& iid, F fn) {
    using Object = Handler<I, decltype(&I::Invoke)>;
    return ComPtr<I>::adopt(new Object(iid, std::move(fn)));
}

// "0x80070002 (The system cannot find the file specified.)": the code and, where the
// system knows it, its text.
inline std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = system_message(static_cast<DWORD>(hr));
    return text.empty() ? std::string(code) : std::string(code) + " (" + text + ")";
}

// A string the engine allocated with CoTaskMemAlloc, as UTF-8; freed here.
inline std::string take_co_string(LPWSTR s) {
    std::string out = s ? narrow(s) : std::string();
    CoTaskMemFree(s);
    return out;
}

// A copy of `text` in CoTaskMem, for an out parameter the caller frees.
inline HRESULT co_string(std::wstring_view text, LPWSTR* out) {
    if (!out) return E_POINTER;
    auto* s = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!s) return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), s);
    s[text.size()] = L'\0';
    *out = s;
    return S_OK;
}

}  // namespace webshell::win32
