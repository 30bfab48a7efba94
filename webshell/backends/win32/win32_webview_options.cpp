// The environment options and custom scheme registrations handed to the web view loader.
#include "win32_webview_options.hpp"

#include <utility>

namespace webshell::win32 {
namespace {

// Implements the COM objects from which the WebView2 loader reads the environment options and the
// custom schemes. make_environment_options() wraps each SchemeRegistration in an object of its
// own, and the options object holds these and hands them out on request. List getters return
// arrays from COM's task allocator; the array and the strings or references in it then belong to
// the caller. An empty list is a success with count 0 and a null array, and a list that fails
// halfway is freed, leaving the same two values beside the error code.
HRESULT co_string_list(const std::vector<std::wstring>& items, UINT32* count, LPWSTR** out) {
    if (!count || !out) return E_POINTER;
    *count = 0;
    *out = nullptr;
    if (items.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(items.size() * sizeof(LPWSTR)));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The failed item holds nothing to free. If item 2 fails, the loop below frees items 1 and
        // 0, and then the array itself goes.
        if (HRESULT hr = co_string(items[i], &list[i]); FAILED(hr)) {
            while (i > 0) CoTaskMemFree(list[--i]);
            CoTaskMemFree(list);
            return hr;
        }
    }
    *count = static_cast<UINT32>(items.size());
    *out = list;
    return S_OK;
}

// One custom scheme, answered from its own copy of the registration, so the vector it was made
// from may change or go away afterwards.
class SchemeRegistrationObject final : public ICoreWebView2CustomSchemeRegistration, ComObject {
public:
    explicit SchemeRegistrationObject(SchemeRegistration r) : r_(std::move(r)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2CustomSchemeRegistration)) {
            *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
            // By COM's rules a pointer handed out carries a reference, which the caller gives back
            // with Release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return co_string(r_.scheme, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = r_.treat_as_secure;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
        // The field is a bool, so any nonzero BOOL is stored as true and read back as 1.
        r_.treat_as_secure = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        return co_string_list(r_.allowed_origins, count, origins);
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        if (count && !origins) return E_POINTER;
        // Replaces the whole list with copies of the strings. A count of 0 clears it, and the
        // array may then be null.
        r_.allowed_origins.assign(origins, origins + count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = r_.has_authority;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
        r_.has_authority = value;
        return S_OK;
    }

private:
    SchemeRegistration r_;
};

// Two interfaces on one object with one reference count: a caller holding either reaches the other
// through QueryInterface, and the object lives until the references taken through both are
// released.
class EnvironmentOptionsObject final : public ICoreWebView2EnvironmentOptions,
                                       public ICoreWebView2EnvironmentOptions4,
                                       ComObject {
public:
    explicit EnvironmentOptionsObject(const std::vector<SchemeRegistration>& schemes) {
        for (const auto& s : schemes)
            schemes_.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistrationObject(s)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Both bases derive from IUnknown, so a direct cast to it would be ambiguous. It is
        // answered with the first base each time, because COM tells objects apart by comparing
        // their IUnknown pointers.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions))
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4))
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return co_string(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        // Assigning a null pointer to a std::wstring is undefined, so null is stored as an empty
        // string. The other two string setters do the same.
        arguments_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_string(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return co_string(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_version_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
        single_sign_on_ = value;
        return S_OK;
    }

    // Keeps the contract of co_string_list, with interface pointers in place of strings. The array
    // is a snapshot: a later SetCustomSchemeRegistrations does not alter one already handed out.
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        if (!count || !registrations) return E_POINTER;
        *count = 0;
        *registrations = nullptr;
        if (schemes_.empty()) return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (!list) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < schemes_.size(); ++i) {
            list[i] = schemes_[i].get();
            list[i]->AddRef();  // the caller releases each
        }
        *count = static_cast<UINT32>(schemes_.size());
        *registrations = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
        if (count && !registrations) return E_POINTER;
        // The new list replaces the old one, including the schemes given to the constructor; a
        // count of 0 leaves none.
        schemes_.clear();
        for (UINT32 i = 0; i < count; ++i)
            schemes_.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::share(registrations[i]));
        return S_OK;
    }

private:
    // Only target_version_ has an initial value here; the other two start empty.
    std::wstring arguments_, language_, target_version_ = kTargetRuntimeVersion;
    BOOL single_sign_on_ = FALSE;
    // Held by interface and not as SchemeRegistrationObject, since SetCustomSchemeRegistrations
    // accepts objects of other classes.
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

// The caller gets the base interface; the schemes are reached by querying it for
// ICoreWebView2EnvironmentOptions4.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::vector<SchemeRegistration>& schemes) {
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptionsObject(schemes));
}

}  // namespace webshell::win32
