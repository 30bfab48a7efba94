// A stand-in of the system's network list for the Windows tests: an in-process COM server
// the prefix registers for the user, which reports the connectivity written to a control
// file and calls the listeners from a thread of its own whenever that file changes.
#include <windows.h>
#include <netlistmgr.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Poses as the system's network list manager for a process that creates it through COM.
// DllGetClassObject hands out the one static factory, and each creation through it makes a
// separate NetworkList that starts its own watcher thread. That thread polls the control file and,
// on a change, passes the new value to the listeners registered through the list's embedded Point.
// Point has no count of its own, so a client holding either object keeps both alive. The final
// release stops and joins the thread before the list is deleted. This counter of live lists
// decides whether the DLL may be unloaded.
std::atomic<long> g_objects{0};

// The control file's number (an NLM_CONNECTIVITY), or `fallback` while there is none.
NLM_CONNECTIVITY read_connectivity(NLM_CONNECTIVITY fallback) {
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"NETWORK_STANDIN_CONTROL", path, MAX_PATH)) return fallback;
    FILE* f = _wfopen(path, L"r");
    if (!f) return fallback;
    long value = 0;
    // A file that is empty or does not start with a number counts as no reading, just like a
    // missing one, so the caller keeps its fallback.
    const bool read = std::fscanf(f, "%ld", &value) == 1;
    std::fclose(f);
    return read ? static_cast<NLM_CONNECTIVITY>(value) : fallback;
}

class NetworkList;

class Point final : public IConnectionPoint {
public:
    // Only stores the pointer, since the owning list is still being constructed when it passes
    // itself here.
    explicit Point(NetworkList* owner) : owner_(owner) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
            *out = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = IID_INetworkListManagerEvents;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        INetworkListManagerEvents* events = nullptr;
        // The reference gained here belongs to sinks_ until Unadvise gives it back.
        if (FAILED(sink->QueryInterface(IID_INetworkListManagerEvents, reinterpret_cast<void**>(&events))))
            return CONNECT_E_CANNOTCONNECT;
        std::lock_guard lock(mutex_);
        // The cookie is the slot's index plus one: the first listener gets 1, the second 2, and 0
        // is never handed out.
        sinks_.push_back(events);
        *cookie = static_cast<DWORD>(sinks_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        INetworkListManagerEvents* gone = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
            gone = sinks_[cookie - 1];
            // The slot is emptied, not erased, so that later cookies keep their meaning: after
            // Unadvise(2) among three listeners, cookie 3 still finds index 2, and a second
            // Unadvise(2) gets CONNECT_E_NOCONNECTION.
            sinks_[cookie - 1] = nullptr;
        }
        // Released outside the lock, because this may run the listener's own destruction code.
        gone->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // Calls every listener, on the calling thread, as the system's list does on its own.
    void report(NLM_CONNECTIVITY connectivity) {
        // Listeners are called from a copy, without the lock, so one may call Advise or Unadvise
        // from its callback without deadlocking on mutex_. The extra reference keeps a listener
        // alive if it is unadvised meanwhile; it can still receive this one call.
        std::vector<INetworkListManagerEvents*> sinks;
        {
            std::lock_guard lock(mutex_);
            for (auto* s : sinks_)
                if (s) {
                    s->AddRef();
                    sinks.push_back(s);
                }
        }
        for (auto* s : sinks) {
            s->ConnectivityChanged(connectivity);
            s->Release();
        }
    }

private:
    NetworkList* owner_;
    std::mutex mutex_;
    std::vector<INetworkListManagerEvents*> sinks_;
};

class NetworkList final : public INetworkListManager, public IConnectionPointContainer {
public:
    NetworkList() : point_(this) {
        ++g_objects;
        // Read before the watcher starts, so the value present at creation is the baseline and is
        // not reported as a change. Without a control file the list begins as connected to the
        // IPv4 internet.
        current_ = read_connectivity(NLM_CONNECTIVITY_IPV4_INTERNET);
        watcher_ = std::thread([this] { watch(); });
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // IDispatch is answered because INetworkListManager derives from it. IUnknown goes through
        // the same base each time, as COM identity requires one pointer per object.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_INetworkListManager))
            *out = static_cast<INetworkListManager*>(this);
        else if (IsEqualIID(iid, IID_IConnectionPointContainer))
            *out = static_cast<IConnectionPointContainer*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because refs_ no longer exists after the delete below.
        const ULONG left = --refs_;
        if (left == 0) {
            stop_ = true;
            // Waits for the watcher to leave its sleep of 100 ms and any report in progress.
            // Destroying a thread object that is still joinable would terminate the process.
            watcher_.join();
            // Lowered only after the join, so a count of zero means that no watcher is still
            // running code from this DLL.
            --g_objects;
            delete this;
        }
        return left;
    }

    // IDispatch: not offered.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // INetworkListManager: the connectivity only.
    HRESULT STDMETHODCALLTYPE GetNetworks(NLM_ENUM_NETWORK, IEnumNetworks**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetwork(GUID, INetwork**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetworkConnection(GUID, INetworkConnection**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsConnectedToInternet(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsConnected(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* out) override {
        if (!out) return E_POINTER;
        *out = current_;
        return S_OK;
    }

    // IConnectionPointContainer: the connectivity events only.
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_INetworkListManagerEvents)) return CONNECT_E_NOCONNECTION;
        *out = &point_;
        point_.AddRef();
        return S_OK;
    }

private:
    // Reads the control file ten times a second and reports each change.
    void watch() {
        while (!stop_) {
            Sleep(100);
            // With the current value as fallback, a deleted or unreadable file changes nothing:
            // the last value stands and no listener is called.
            const NLM_CONNECTIVITY now = read_connectivity(current_);
            if (now == current_) continue;
            // Stored before reporting, so a listener that calls GetConnectivity from its callback
            // already gets the new value.
            current_ = now;
            point_.report(now);
        }
    }

    // Starts at one for the creator, which CreateInstance gives up once it has queried the
    // interface.
    std::atomic<ULONG> refs_{1};
    // Written by the watcher while clients read it from their own threads.
    std::atomic<NLM_CONNECTIVITY> current_;
    std::atomic<bool> stop_{false};
    Point point_;
    std::thread watcher_;
};

// The point lives inside the list and shares its count.
ULONG Point::AddRef() { return owner_->AddRef(); }
// Both are defined down here because NetworkList is still incomplete inside Point.
ULONG Point::Release() { return owner_->Release(); }

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object that is never deleted, so its counts are constants and
    // QueryInterface need not add a reference.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* list = new NetworkList;
        const HRESULT hr = list->QueryInterface(iid, out);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1, the
        // caller's; after a failed one it goes from 1 to 0, which destroys the list and leaves the
        // caller a null pointer.
        list->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_NetworkListManager)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
