// What an engine adapter asks of the backend around it.
#include "webshell/engine_host.hpp"

#include "webshell/log.hpp"

namespace webshell {

void report_engine_failure(Backend& backend, BackendHost* host, const Error& why) {
    if (host && backend.post([host, why] { host->on_engine_failed(why); })) return;
    if (host) return host->on_engine_failed(why);
    log::say(log::Level::Error, "fatal: " + why.message);
    backend.exit_now(1);
}

}  // namespace webshell
