// The system's network interfaces: the core hears when the network is reachable again.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <vector>

#include "win32_backend.hpp"

namespace webshell::win32 {
namespace {

// Whether an interface other than the loopback one is up and has an address: what a
// load of the hosted application needs first. When the system cannot say, it is.
bool network_available() {
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result == ERROR_NO_DATA) return false;
    if (result != NO_ERROR) return true;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next)
        if (a->OperStatus == IfOperStatusUp && a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && a->FirstUnicastAddress)
            return true;
    return false;
}

// A system thread's report of an interface change: looked at on the UI thread.
void CALLBACK on_interface_change(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
    auto* backend = static_cast<Win32Backend*>(context);
    backend->post([backend] { backend->network_changed(network_available()); });
}

}  // namespace

void Win32Backend::watch_network() {
    if (network_watch_) return;
    network_available_ = network_available();
    HANDLE handle = nullptr;
    // Without it, recovery waits for the load retry's own timer.
    if (NotifyIpInterfaceChange(AF_UNSPEC, &on_interface_change, this, FALSE, &handle) == NO_ERROR)
        network_watch_ = handle;
}

void Win32Backend::unwatch_network() {
    // Returns once a callback under way has finished.
    if (network_watch_) CancelMibChangeNotify2(network_watch_);
    network_watch_ = nullptr;
}

void Win32Backend::network_changed(bool available) {
    const bool back = available && !network_available_;
    network_available_ = available;
    if (back && host_) host_->on_network_available();
}

}  // namespace webshell::win32
