// Percent-decoding, the URL standard's lenient form and the call endpoint's strict one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// The value of a hexadecimal digit; -1 for any other character.
int hex_value(char c);

// The URL standard's percent-decode: each %XX becomes its byte, anything else (a '%'
// not followed by two hexadecimal digits included) stays as it is.
std::string percent_decode(std::string_view text);

// Decodes each %XX once; nothing when an escape is malformed or encodes NUL.
std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace webshell
