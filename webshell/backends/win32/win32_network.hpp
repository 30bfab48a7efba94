// The system's network list: how much of the network can be reached, and the changes of it heard on the UI thread.
#pragma once

#include <windows.h>
#include <netlistmgr.h>
#include <ocidl.h>

#include <functional>
#include <memory>

#include "webshell/error.hpp"
#include "webshell/task_queue.hpp"
#include "win32_com.hpp"

namespace webshell::win32 {

// How far the machine reaches, in rising order.
enum class NetworkReach { None, Local, Internet };

NetworkReach network_reach(NLM_CONNECTIVITY connectivity);

// Connectivity changes as the network list reports them, while the watch lives.
class NetworkWatch {
public:
    using Changed = std::function<void(NetworkReach)>;
    // Joins the caller's single-threaded apartment (the UI thread's) and hands the
    // network list a listener: `changed` then runs on the UI thread, through `tasks`,
    // with each new reach. Fails when the network list cannot be asked or takes no listener.
    static Result<std::unique_ptr<NetworkWatch>> start(std::shared_ptr<TaskQueue> tasks, Changed changed);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    // The reach at the start.
    NetworkReach initial() const { return initial_; }

private:
    NetworkWatch() = default;
    std::shared_ptr<Changed> changed_;
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
    bool com_joined_ = false;
    NetworkReach initial_ = NetworkReach::Internet;
};

// The listener the watch gives the network list, which may call it on any thread: each
// change is posted to `tasks`, and runs `changed` there if it still exists by then.
ComPtr<INetworkListManagerEvents> network_listener(std::shared_ptr<TaskQueue> tasks,
                                                   std::weak_ptr<NetworkWatch::Changed> changed);

}  // namespace webshell::win32
