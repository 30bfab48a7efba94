// The stand-in runtime's shared plumbing: the SDK's C view of its interfaces, objects
// whose first member is the vtable pointer, vtables filled with recording E_NOTIMPL
// thunks, the JSON-lines record and the UI thread's task queue.
#pragma once

#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <objidl.h>

#include <WebView2.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace standin {

using json = nlohmann::json;

// -- text -------------------------------------------------------------------------

std::string utf8(const wchar_t* text);
std::wstring wide(const std::string& text);
// A copy the caller frees with CoTaskMemFree, as the SDK's out-strings are.
LPWSTR co_string(const std::wstring& text);
std::string env(const char* name);  // empty when unset
std::string lower(std::string text);

// -- the record ---------------------------------------------------------------------

// Appends one JSON object as a line to WEBVIEW_STANDIN_LOG (if set) and flushes it. A
// line written off the thread that created the environment says so.
void record(json line);
inline void record_call(const char* iface, const char* method, json args = json::object()) {
    args["call"] = method;
    args["iface"] = iface;
    record(std::move(args));
}

// -- the UI thread ---------------------------------------------------------------------

// The thread that called the environment entry point, and its message-only window
// that runs posted tasks and timers from that thread's message loop.
void start_ui(HINSTANCE instance);
DWORD ui_thread();
void post(std::function<void()> task);
// Runs `task` after `ms` milliseconds; returns the timer's id (for cancel).
UINT_PTR after(unsigned ms, std::function<void()> task);
void cancel(UINT_PTR timer);

// -- COM objects made of C vtables --------------------------------------------------------

template <const char* Iface, int Slot>
HRESULT STDMETHODCALLTYPE not_implemented(void*) {
    record({{"call", "not_implemented"}, {"iface", Iface}, {"slot", Slot}});
    return E_NOTIMPL;
}

template <const char* Iface, std::size_t... Slot>
void fill_not_implemented(void** slots, std::index_sequence<Slot...>) {
    using Thunk = HRESULT(STDMETHODCALLTYPE*)(void*);
    ((slots[Slot] = reinterpret_cast<void*>(static_cast<Thunk>(&not_implemented<Iface, static_cast<int>(Slot)>))),
     ...);
}

// A vtable whose every slot records itself and answers E_NOTIMPL; the caller then
// assigns the implemented members by name.
template <class Vtbl, const char* Iface>
Vtbl unimplemented() {
    constexpr std::size_t n = sizeof(Vtbl) / sizeof(void*);
    void* slots[n];
    fill_not_implemented<Iface>(slots, std::make_index_sequence<n>{});
    Vtbl v;
    std::memcpy(&v, slots, sizeof v);
    return v;
}

std::string iid_text(REFIID iid);

// Objects: `const Vtbl* lpVtbl` first, then `std::atomic<ULONG> refs`; T::answers(iid)
// names the interfaces whose vtables are prefixes of T's; T::kName names it in the record.
template <class T, class I>
ULONG STDMETHODCALLTYPE add_ref(I* self) {
    return ++reinterpret_cast<T*>(self)->refs;
}

template <class T, class I>
ULONG STDMETHODCALLTYPE release(I* self) {
    auto* t = reinterpret_cast<T*>(self);
    ULONG left = --t->refs;
    if (left == 0) delete t;
    return left;
}

template <class T, class I>
HRESULT STDMETHODCALLTYPE query(I* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || T::answers(iid)) {
        *out = self;
        add_ref<T>(self);
        return S_OK;
    }
    *out = nullptr;
    record({{"call", "QueryInterface"}, {"iface", T::kName}, {"iid", iid_text(iid)}, {"result", "E_NOINTERFACE"}});
    return E_NOINTERFACE;
}

// The IUnknown slots of a vtable for T seen as interface I.
template <class T, class I, class Vtbl>
void set_unknown(Vtbl& v) {
    v.QueryInterface = &query<T, I>;
    v.AddRef = &add_ref<T, I>;
    v.Release = &release<T, I>;
}

template <class T>
T* self(void* p) {
    return reinterpret_cast<T*>(p);
}

// A COM pointer held by the stand-in.
template <class I>
struct Ref {
    I* p = nullptr;
    Ref() = default;
    explicit Ref(I* q, bool add = true) : p(q) {
        if (p && add) p->lpVtbl->AddRef(p);
    }
    Ref(const Ref& o) : Ref(o.p) {}
    Ref& operator=(Ref o) {
        std::swap(p, o.p);
        return *this;
    }
    ~Ref() {
        if (p) p->lpVtbl->Release(p);
    }
    I* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

}  // namespace standin
