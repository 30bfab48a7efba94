// Reading a call's named arguments, with the same error texts for every command.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webshell/error.hpp"
#include "webshell/ipc.hpp"

namespace webshell {

// Decoding of a call's named arguments, with one set of texts for every command:
//   "command C missing required key K"                        the key is absent
//   "invalid args `K` for command `C`: invalid type: F, expected E"  it has another type
//   "invalid args `K` for command `C`: WHY"                    any other rejection
// Arguments that are not a JSON object count as having no keys; a raw byte payload is
// refused for every key.

// Failures with these texts, to return from any Result, as fail() does.
std::unexpected<Error> missing_key(std::string_view command, std::string_view key);
std::unexpected<Error> invalid_arg(std::string_view command, std::string_view key, std::string_view why);
// `expected` names what the key needs ("f64", "a string", "a list of paths").
std::unexpected<Error> invalid_type(std::string_view command, std::string_view key, const nlohmann::json& found,
                                    std::string_view expected);

// The value of an optional key: nullptr when it is absent or null.
Result<const nlohmann::json*> optional_arg(const Invocation& call, std::string_view command, std::string_view key);

// A JSON number of any kind, as a 64-bit float.
Result<double> required_f64(const Invocation& call, std::string_view command, std::string_view key);
Result<bool> required_bool(const Invocation& call, std::string_view command, std::string_view key);
Result<std::string> required_string(const Invocation& call, std::string_view command, std::string_view key);

}  // namespace webshell
