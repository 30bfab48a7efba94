// How a page load ended, which failures a window recovers from, and what its error page is told.
#pragma once

#include <optional>
#include <string>

namespace webshell {

// How a window's top-level document load ended, as a backend reports it in terms every
// engine shares. Sub-frame loads are never reported.
struct LoadOutcome {
    enum class Error {
        None,              // the engine has the document (whatever its status)
        Cancelled,         // stopped: a newer load, a navigation rule, a download, the user
        NameNotResolved,   // the host name did not resolve
        NoNetwork,         // no route or no network at all
        CannotConnect,     // connection refused or unreachable host
        TimedOut,          // the server did not answer in time
        ConnectionLost,    // reset or closed during the load
        Tls,               // the secure connection failed (certificate or handshake)
        Unexplained,       // the document failed for a reason the engine does not name
        Other,             // anything else the engine reports
    };
    std::string url;      // the document's address
    Error error = Error::None;
    int http_status = 0;  // 0 when no response arrived
};

// What the window's error page tells the user.
enum class LoadFailure {
    NoConnection,        // the network or the host name cannot be reached
    NotAnswering,        // the server refuses, drops or does not answer
    InsecureConnection,  // the secure connection failed
    ServerError,         // the server answered the document with a 5xx status
};

// Whether the outcome is a failure the window should recover from, and which. Only
// network failures and 5xx statuses count: a cancelled load, another engine error or a
// non-5xx status (404 included) is the page's own business.
std::optional<LoadFailure> failure_of(const LoadOutcome& outcome);

// What the shell hands an application's error page: the failure and the address the
// page's retry button goes to.
struct ErrorPageRequest {
    LoadFailure failure = LoadFailure::NoConnection;
    std::string url;
    int http_status = 0;
};

}  // namespace webshell
