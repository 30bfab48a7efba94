/*
 * Decodes a required number from a call's JSON arguments; each way of failing gets its own text,
 * and describe() supplies the part that says what was found instead.
 */
#include "command_args.hpp"

#include <string>

namespace tovarin {
namespace {

std::string describe(const nlohmann::json& value) {
    using nlohmann::json;
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::string:
            // Replace rather than throw on bytes that are not UTF-8.
            return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array: return "array";
        case json::value_t::object: return "object";
        case json::value_t::binary: return "byte array";
        default: return value.type_name();
    }
}

}  // namespace

webshell::Result<double> required_f64(const webshell::Invocation& call, std::string_view command,
                                      std::string_view key) {
    auto invalid = [&](const std::string& why) {
        return webshell::fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                              "`: " + why);
    };
    const nlohmann::json* args = call.args();
    if (!args) return invalid("expected a JSON object of arguments, found a raw byte payload");
    // Arguments that are JSON but not an object have no keys, so they take the end iterator and
    // are reported as a missing key.
    auto it = args->is_object() ? args->find(key) : args->end();
    if (it == args->end())
        return webshell::fail("command " + std::string(command) + " missing required key " + std::string(key));
    // A key that is present but null is a type mismatch, not a missing key: the text ends in
    // "invalid type: null, expected f64".
    if (!it->is_number()) return invalid("invalid type: " + describe(*it) + ", expected f64");
    return it->get<double>();
}

}  // namespace tovarin
