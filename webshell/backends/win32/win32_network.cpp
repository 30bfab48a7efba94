// The system's network list: connectivity changes, heard on the UI thread, and the reach they give.
#include "win32_network.hpp"

#include <utility>

#include "webshell/log.hpp"
#include "win32_backend.hpp"
#include "win32_com.hpp"

namespace webshell::win32 {

// Tests the flags from the widest reach down, so the best connection decides: an IPv4 local
// network together with IPv6 internet gives Internet.
NetworkReach network_reach(NLM_CONNECTIVITY connectivity) {
    const int c = connectivity;
    if (c & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) return NetworkReach::Internet;
    // A subnet or a local network may still reach the hosted address through a proxy
    // the system's own internet probe does not pass.
    if (c & (NLM_CONNECTIVITY_IPV4_SUBNET | NLM_CONNECTIVITY_IPV4_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_SUBNET |
             NLM_CONNECTIVITY_IPV6_LOCALNETWORK))
        return NetworkReach::Local;
    // Reached when disconnected (0), and also when the only flags are the NOTRAFFIC ones.
    return NetworkReach::None;
}

namespace {

// Reference-counted, so it can outlive the watch for as long as the network list holds it. It
// therefore shares ownership of the queue but has only a weak hold on the callback.
class Listener final : public INetworkListManagerEvents, ComObject {
public:
    Listener(std::shared_ptr<TaskQueue> tasks, std::weak_ptr<NetworkWatch::Changed> changed)
        : tasks_(std::move(tasks)), changed_(std::move(changed)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INetworkListManagerEvents)) {
            *out = static_cast<INetworkListManagerEvents*>(this);
            // The pointer handed out carries a reference of its own, which the caller releases.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
        // Only posts: the queue refuses once the loop has ended, and the task does
        // nothing once the watch is gone.
        tasks_->post([changed = changed_, reach = network_reach(connectivity)] {
            // The lock keeps the function alive for the whole call, even if the call itself ends
            // the watch.
            if (auto f = changed.lock(); f && *f) (*f)(reach);
        });
        return S_OK;
    }

private:
    std::shared_ptr<TaskQueue> tasks_;
    std::weak_ptr<NetworkWatch::Changed> changed_;
};

}  // namespace

ComPtr<INetworkListManagerEvents> network_listener(std::shared_ptr<TaskQueue> tasks,
                                                   std::weak_ptr<NetworkWatch::Changed> changed) {
    // A new Listener already counts one reference, its creator's; share() would add a second that
    // nobody releases.
    return ComPtr<INetworkListManagerEvents>::adopt(new Listener(std::move(tasks), std::move(changed)));
}

Result<std::unique_ptr<NetworkWatch>> NetworkWatch::start(std::shared_ptr<TaskQueue> tasks, Changed changed) {
    std::unique_ptr<NetworkWatch> watch(new NetworkWatch);
    // S_FALSE, for a thread already in such an apartment, counts as success and needs its own
    // CoUninitialize. A thread in the multithreaded apartment gets an error, and com_joined_ stays
    // false.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return fail("the network list cannot be asked on this thread: " + hresult_text(com));
    watch->com_joined_ = true;  // the destructor leaves the apartment again

    // The interface pointers are declared after `watch`, so on an early return they are released
    // before its destructor leaves the apartment.
    ComPtr<INetworkListManager> list;
    HRESULT hr = CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                  reinterpret_cast<void**>(list.put()));
    if (FAILED(hr)) return fail("the network list is not available: " + hresult_text(hr));
    NLM_CONNECTIVITY now = NLM_CONNECTIVITY_DISCONNECTED;
    // If the question fails, initial_ stays Internet, and no later change counts as wider until a
    // narrower reach has been reported.
    if (SUCCEEDED(list->GetConnectivity(&now))) watch->initial_ = network_reach(now);

    auto points = list.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!points) return fail("the network list reports no changes");
    ComPtr<IConnectionPoint> point;
    hr = points->FindConnectionPoint(IID_INetworkListManagerEvents, point.put());
    if (FAILED(hr)) return fail("the network list reports no connectivity changes: " + hresult_text(hr));
    // The watch holds the only lasting strong reference; the listener gets a weak one, so dropping
    // this one silences tasks still queued.
    watch->changed_ = std::make_shared<Changed>(std::move(changed));
    auto listener = network_listener(std::move(tasks), watch->changed_);
    // The connection point takes its own reference to the listener, so the local one may go at the
    // end of this function.
    hr = point->Advise(listener.get(), &watch->cookie_);
    if (FAILED(hr)) return fail("the network list does not take a listener: " + hresult_text(hr));
    // Set only after Advise succeeded: the destructor takes a non-empty point_ to mean that
    // cookie_ is valid.
    watch->point_ = std::move(point);
    return watch;
}

// The order matters: the listener is withdrawn first, and the connection point is released while
// the apartment still exists. Left to the member's own destructor, that release would come after
// CoUninitialize.
NetworkWatch::~NetworkWatch() {
    if (point_) point_->Unadvise(cookie_);
    point_.reset();
    changed_.reset();
    if (com_joined_) CoUninitialize();
}

void Win32Backend::watch_network() {
    // Capturing `this` relies on the backend owning the watch through network_, which run() resets
    // when the loop ends.
    auto watch = NetworkWatch::start(tasks_, [this](NetworkReach reach) { network_changed(reach); });
    if (!watch) {
        log::say(log::Level::Warning, watch.error().message + "; a failed load waits for its retry timer");
        return;
    }
    network_reach_ = (*watch)->initial();
    network_ = std::move(*watch);
    // Indexed by the value of NetworkReach, so the texts must keep the enum's order.
    static constexpr const char* kReach[] = {"none", "the local network", "the internet"};
    log::debug(std::string("the network list reports a reach of ") + kReach[static_cast<int>(network_reach_)]);
}

void Win32Backend::network_changed(NetworkReach reach) {
    // Changes come for every network that joins or leaves; only a wider reach counts.
    const bool rose = reach > network_reach_;
    // Stored on a fall too, so that the way back counts: Internet to Local only updates the value,
    // and Local to Internet then calls the host.
    network_reach_ = reach;
    if (!rose || !host_) return;
    log::say(log::Level::Info, "the network's reach widened; a waiting load is tried at once");
    host_->on_network_available();
}

}  // namespace webshell::win32
