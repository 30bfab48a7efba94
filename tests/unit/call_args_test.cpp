// Decoding a call's named arguments: one set of texts for every command, and the
// built-in window operations that use them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/call_args.hpp"
#include "widget_harness.hpp"

namespace {

using nlohmann::json;

// Sets the payload alone; the other fields keep their defaults, as the decoders are given the
// command name and key as arguments.
webshell::Invocation call_with(webshell::Payload payload) {
    webshell::Invocation call;
    call.payload = std::move(payload);
    return call;
}

// A decoder's outcome as JSON (the value) or the error text.
using Outcome = std::variant<json, std::string>;

// Keeps value and error in different alternatives of the variant. Variants compare the alternative
// first, so a decoded JSON string never equals an error with the same text.
template <class T>
Outcome outcome(const webshell::Result<T>& r) {
    if (!r) return r.error().message;
    return json(*r);
}

using Decoder = std::function<Outcome(const webshell::Invocation&)>;
// The decoders all ask for key k of command cmd, which is what lets the cases share the texts
// below.
const Decoder kF64 = [](auto& c) { return outcome(webshell::required_f64(c, "cmd", "k")); };
const Decoder kBool = [](auto& c) { return outcome(webshell::required_bool(c, "cmd", "k")); };
const Decoder kString = [](auto& c) { return outcome(webshell::required_string(c, "cmd", "k")); };
// The result holds an optional, hence two dereferences: the first takes the optional out of the
// result, the second the JSON out of the optional. An empty one becomes a marker string, since
// Outcome has no state of its own for it.
const Decoder kOptional = [](auto& c) -> Outcome {
    auto r = webshell::optional_arg(c, "cmd", "k");
    if (!r) return r.error().message;
    return *r ? **r : json("<absent>");
};

const std::string kMissing = "command cmd missing required key k";
const std::string kInvalid = "invalid args `k` for command `cmd`: ";
const std::string kRaw = kInvalid + "expected a JSON object of arguments, found a raw byte payload";

TEST(CallArgs, DecodersShareOneTextFormat) {
    struct Case {
        const char* name;
        const Decoder& decode;
        webshell::Payload payload;
        Outcome expected;
    };
    // 18446744073709551615 does not fit a signed 64-bit integer, and as a double it rounds to
    // 18446744073709551616. The expected value goes through the same cast, so both sides round
    // alike.
    const auto max_unsigned = std::numeric_limits<std::uint64_t>::max();
    // An absent key and arguments that are no object give the same missing-key text. A null is a
    // wrong type for a required key but counts as absent for an optional one. Raw bytes are
    // refused even when they are empty or the key is optional.
    const Case cases[] = {
        {"f64 from a fraction", kF64, json{{"k", 0.25}}, json(0.25)},
        {"f64 from a negative integer", kF64, json{{"k", -3}}, json(-3.0)},
        {"f64 from a large unsigned", kF64, json{{"k", max_unsigned}}, json(static_cast<double>(max_unsigned))},
        {"f64 absent", kF64, json{{"other", 1}}, kMissing},
        {"f64 key in another case", kF64, json{{"K", 1}}, kMissing},
        {"f64 arguments not an object", kF64, json::array({1}), kMissing},
        {"f64 from null", kF64, json{{"k", nullptr}}, kInvalid + "invalid type: null, expected f64"},
        {"f64 from text", kF64, json{{"k", "0.5"}}, kInvalid + "invalid type: string \"0.5\", expected f64"},
        {"f64 from raw bytes", kF64, std::vector<std::uint8_t>{'1'}, kRaw},
        {"boolean", kBool, json{{"k", true}}, json(true)},
        {"boolean from an integer", kBool, json{{"k", 1}}, kInvalid + "invalid type: integer `1`, expected a boolean"},
        {"boolean from a fraction", kBool, json{{"k", 0.5}},
         kInvalid + "invalid type: floating point `0.5`, expected a boolean"},
        {"boolean absent", kBool, json::object(), kMissing},
        {"boolean from raw bytes", kBool, std::vector<std::uint8_t>{}, kRaw},
        {"string", kString, json{{"k", "한 줄"}}, json("한 줄")},
        {"string from a boolean", kString, json{{"k", false}}, kInvalid + "invalid type: boolean `false`, expected a string"},
        {"string from an array", kString, json{{"k", json::array()}}, kInvalid + "invalid type: array, expected a string"},
        {"string from an object", kString, json{{"k", json::object()}}, kInvalid + "invalid type: object, expected a string"},
        {"string absent", kString, json::object(), kMissing},
        {"optional present", kOptional, json{{"k", 2}}, json(2)},
        {"optional absent", kOptional, json::object(), json("<absent>")},
        {"optional null", kOptional, json{{"k", nullptr}}, json("<absent>")},
        {"optional, arguments not an object", kOptional, json("k"), json("<absent>")},
        {"optional from raw bytes", kOptional, std::vector<std::uint8_t>{1}, kRaw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(call_with(c.payload)), c.expected);
    }
}

TEST(CallArgs, TextsForOtherRejections) {
    EXPECT_EQ(webshell::missing_key("open_url", "url").error().message, "command open_url missing required key url");
    EXPECT_EQ(webshell::invalid_arg("open_url", "with", "not allowed").error().message,
              "invalid args `with` for command `open_url`: not allowed");
    // The phrase after "expected" comes from the caller, so a command can describe a type of its
    // own.
    EXPECT_EQ(webshell::invalid_type("reveal", "paths", json(3), "a list of paths").error().message,
              "invalid args `paths` for command `reveal`: invalid type: integer `3`, expected a list of paths");
    // Text that is not UTF-8 is named with a replacement character, not thrown over.
    EXPECT_EQ(webshell::invalid_type("c", "k", json(std::string("a\xff")), "f64").error().message,
              "invalid args `k` for command `c`: invalid type: string \"a\xef\xbf\xbd\", expected f64");
}

// The shell's own window operations, as the widget's local content calls them.
class BuiltinWindowArgs : public ::testing::Test, public widget_test::Widget {
protected:
    // A fatal failure in start() is passed on to SetUp, and the framework then skips the test
    // body, so no test runs against a shell that did not start.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start()); }
};

TEST_F(BuiltinWindowArgs, DecodeWithTheSharedTexts) {
    struct Case {
        const char* key;
        json args;
        webshell::Reply expected;
    };
    // The key carries the plugin:window| prefix, while the texts name the bare operation. Two
    // cases pair a good argument with a missing or null one: width 300 without height, and x 10
    // with y null.
    const Case cases[] = {
        {"plugin:window|set_always_on_top", json::object(),
         {false, "command set_always_on_top missing required key value"}},
        {"plugin:window|set_always_on_top", json{{"value", "true"}},
         {false, "invalid args `value` for command `set_always_on_top`: invalid type: string \"true\", expected a boolean"}},
        {"plugin:window|set_size", json{{"width", 300}},
         {false, "command set_size missing required key height"}},
        {"plugin:window|set_size", json{{"width", "300"}, {"height", 200}},
         {false, "invalid args `width` for command `set_size`: invalid type: string \"300\", expected f64"}},
        {"plugin:window|set_position", json{{"x", 10}, {"y", nullptr}},
         {false, "invalid args `y` for command `set_position`: invalid type: null, expected f64"}},
    };
    // Taken before the bad calls, so that the checks after the loop can show that none was applied
    // in part, such as a width of 300 without a height.
    const auto before = main_state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto r = local_call(c.key, c.args);
        EXPECT_EQ(r.ok, c.expected.ok);
        EXPECT_EQ(r.value, c.expected.value);
    }
    EXPECT_EQ(main_state().always_on_top, before.always_on_top);
    EXPECT_EQ(main_state().size, before.size);
    EXPECT_EQ(main_state().position, before.position);

    // Sends the opposite of the present state, since a call that did nothing would pass with the
    // same value.
    auto on_top = local_call("plugin:window|set_always_on_top", json{{"value", !before.always_on_top}});
    EXPECT_TRUE(on_top.ok) << on_top.value;
    // An operation without a result answers with JSON null.
    EXPECT_EQ(on_top.value, nullptr);
    EXPECT_EQ(main_state().always_on_top, !before.always_on_top);
    auto size = local_call("plugin:window|set_size", json{{"width", 321}, {"height", 612.5}});
    EXPECT_TRUE(size.ok) << size.value;
    // Integers and fractions are both taken as f64. 612.5 has an exact binary form, so an exact
    // comparison works.
    EXPECT_EQ(main_state().size, (webshell::Size{321, 612.5}));
    auto position = local_call("plugin:window|set_position", json{{"x", -5}, {"y", 7}});
    EXPECT_TRUE(position.ok) << position.value;
    EXPECT_EQ(main_state().position, (webshell::Position{-5, 7}));
}

}  // namespace
