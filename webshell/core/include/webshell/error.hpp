// Errors as values: the failure text and the Result type operations return.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace webshell {

// A failure of a shell operation; the text is what callers show or pass on.
struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error(std::move(text)));
}

}  // namespace webshell
