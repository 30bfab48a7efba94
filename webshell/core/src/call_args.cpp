// Reading a call's named arguments, with the same error texts for every command.
#include "webshell/call_args.hpp"

namespace webshell {
namespace {

using nlohmann::json;

// How a mismatching value is named in the texts.
std::string describe(const json& value) {
    // Replace rather than throw on text that is not UTF-8.
    auto dump = [&value] { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
    // Scalars are quoted with their value, while arrays and objects are only named, so a large
    // argument does not flood the error text. The integer 5 gives "integer `5`"; a string takes no
    // backticks because its dump already carries JSON quotes.
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean `" + dump() + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + dump() + "`";
        case json::value_t::number_float: return "floating point `" + dump() + "`";
        case json::value_t::string: return "string " + dump();
        case json::value_t::array: return "array";
        case json::value_t::object: return "object";
        case json::value_t::binary: return "byte array";
        default: return value.type_name();
    }
}

// The value under `key`; nullptr when it is absent.
Result<const json*> lookup(const Invocation& call, std::string_view command, std::string_view key) {
    const json* args = call.args();
    if (!args) return invalid_arg(command, key, "expected a JSON object of arguments, found a raw byte payload");
    // A JSON payload that is not an object counts as one without the key: a required argument is
    // then reported missing and an optional one reads as absent. Only a raw byte payload is an
    // error here.
    if (!args->is_object()) return nullptr;
    auto it = args->find(key);
    // Points into the call's own arguments rather than at a copy, so the result is usable only
    // while those arguments live unchanged.
    return it == args->end() ? nullptr : &*it;
}

// Shared path of the typed readers below. An explicit null is present, so it fails as a wrong type
// and not as a missing key. The conversion at the end relies on `is` having accepted the value,
// since get<T>() throws on a mismatching type.
template <class T, class Is>
Result<T> required(const Invocation& call, std::string_view command, std::string_view key, Is is,
                   std::string_view expected) {
    auto value = lookup(call, command, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return missing_key(command, key);
    if (!is(**value)) return invalid_type(command, key, **value, expected);
    return (*value)->template get<T>();
}

}  // namespace

std::unexpected<Error> missing_key(std::string_view command, std::string_view key) {
    return fail("command " + std::string(command) + " missing required key " + std::string(key));
}

std::unexpected<Error> invalid_arg(std::string_view command, std::string_view key, std::string_view why) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
                std::string(why));
}

// For example, true under "x" of command "move" gives: invalid args `x` for command `move`:
// invalid type: boolean `true`, expected f64.
std::unexpected<Error> invalid_type(std::string_view command, std::string_view key, const json& found,
                                    std::string_view expected) {
    return invalid_arg(command, key, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

// Absent and null both become nullptr, so callers check the Result first and the pointer second.
// The type of a present value is left for the caller to check.
Result<const json*> optional_arg(const Invocation& call, std::string_view command, std::string_view key) {
    auto value = lookup(call, command, key);
    if (value && *value && (*value)->is_null()) return nullptr;
    return value;
}

// Integers pass as well: 3 is read as 3.0, and integers beyond 2^53 may be rounded.
Result<double> required_f64(const Invocation& call, std::string_view command, std::string_view key) {
    return required<double>(call, command, key, [](const json& v) { return v.is_number(); }, "f64");
}

Result<bool> required_bool(const Invocation& call, std::string_view command, std::string_view key) {
    return required<bool>(call, command, key, [](const json& v) { return v.is_boolean(); }, "a boolean");
}

Result<std::string> required_string(const Invocation& call, std::string_view command, std::string_view key) {
    return required<std::string>(call, command, key, [](const json& v) { return v.is_string(); }, "a string");
}

}  // namespace webshell
