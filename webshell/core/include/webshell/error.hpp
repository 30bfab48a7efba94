// Errors as values: the failure text, its kind, and the Result type operations return.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace webshell {

// What a failure that ends the program is about, so that the application can tell its
// user in its own words. The shell sets a kind other than General only where it knows
// the cause.
enum class ErrorKind {
    General,
    RuntimeMissing,      // no web view runtime is installed; `subject`: where to get it
    DataFolderUnusable,  // the engine's data folder cannot be created or used; `subject`: the folder
    DataFolderInUse,     // another program uses the data folder with other settings; `subject`: the folder
    EngineFailed,        // the installed runtime cannot start the web view; `subject`: where to get it again
};

// A failure of a shell operation; the text is what callers show or pass on.
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::General;
    std::string subject;  // what the kind's description names (see ErrorKind); else empty

    Error() = default;
    explicit Error(std::string text, ErrorKind k = ErrorKind::General, std::string about = {})
        : message(std::move(text)), kind(k), subject(std::move(about)) {}

    // The same failure with `context` before its text ("context: text").
    Error within(std::string_view context) const {
        Error e = *this;
        e.message = std::string(context) + ": " + message;
        return e;
    }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error(std::move(text)));
}

inline std::unexpected<Error> fail(std::string text, ErrorKind kind, std::string subject) {
    return std::unexpected(Error(std::move(text), kind, std::move(subject)));
}

}  // namespace webshell
