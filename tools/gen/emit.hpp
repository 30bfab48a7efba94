// Writing arbitrary bytes as C++ source: string literals, string views and byte arrays.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovarin::gen {

// A C++ expression of type std::string_view holding exactly `text` (any bytes).
std::string cpp_view(std::string_view text);
// A C++ string literal for `text`, every non-printable or non-ASCII byte escaped.
std::string cpp_literal(std::string_view text);
// Defines `static const unsigned char NAME[]` with `bytes` followed by one NUL.
std::string cpp_byte_array(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace tovarin::gen
