// Writing arbitrary bytes as C++ source: string literals, string views and byte arrays.
#include "emit.hpp"

namespace tovarin::gen {

std::string cpp_literal(std::string_view text) {
    std::string out = "\"";
    std::size_t line = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
            line += 2;
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out.push_back(ch);
            ++line;
        } else {
            // Always three octal digits, so a following digit can never extend the escape.
            out.push_back('\\');
            out.push_back(static_cast<char>('0' + ((c >> 6) & 7)));
            out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (c & 7)));
            line += 4;
        }
        if (line >= 96) {
            out += "\"\n    \"";
            line = 0;
        }
    }
    out.push_back('"');
    return out;
}

std::string cpp_view(std::string_view text) {
    return "std::string_view{" + cpp_literal(text) + ", " + std::to_string(text.size()) + "}";
}

std::string cpp_byte_array(std::string_view name, std::span<const std::uint8_t> bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return "static const unsigned char " + std::string(name) + "[" + std::to_string(bytes.size() + 1) +
           "] =\n    " + cpp_literal(raw) + ";\n";
}

}  // namespace tovarin::gen
