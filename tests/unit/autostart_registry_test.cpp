// The registry login entry (enable, disable and query) over the in-memory
// registry: each state the Run and approval values can be in, the rights each step
// opens its keys with, and failures at each step.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memory_registry.hpp"
#include "autostart/registry_login_entry.hpp"

namespace {

using tovarin::autostart::EntrySettings;
using tovarin::autostart::kApprovedKey;
using tovarin::autostart::kRunKey;
using tovarin::autostart::MemoryRegistry;
using tovarin::autostart::Registry;
using tovarin::autostart::RegistryKey;
using tovarin::autostart::RegistryLoginEntry;
using Bytes = std::vector<std::uint8_t>;

// The entry and the direct registry reads below share this name, so a test inspects the very value
// the entry handles.
const std::string kName = "파듬 위젯";
const std::string kPath = "C:\\Program Files\\Tovarin Widget\\tovarin-widget.exe";
// Written out by hand for settings(): kPath in double quotes, one blank, then the single argument.
// It does not follow a change to kPath or to the arguments, so the three must be edited together.
const std::string kData = "\"C:\\Program Files\\Tovarin Widget\\tovarin-widget.exe\" --autostart";
// Twelve bytes of which the approval rule judges the last eight, index 4 to 11. They are all zero,
// so this value allows the entry; the leading 0x02 is not judged.
const Bytes kApproved = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// As long as kApproved, but bytes 4 to 11 are not zero, and that alone makes it "not allowed". The
// differing first byte plays no part in the answer.
const Bytes kDisabledByUser = {0x03, 0, 0, 0, 0x6e, 0x1f, 0x9b, 0x52, 0x01, 0xd9, 0xda, 0x01};

// Only the path can vary. Entries built from two different paths therefore still address the same
// Run value, which the case about two installations depends on.
EntrySettings settings(std::string path = kPath) {
    return {kName, "com.dravenko.tovarin.widget", std::move(path), {"--autostart"}};
}

// A registry and one entry over it. The registry member has to stay first, because members are
// initialized in declaration order and the entry's initializer uses it.
struct Fixture {
    std::shared_ptr<MemoryRegistry> registry = std::make_shared<MemoryRegistry>();
    RegistryLoginEntry entry{registry, settings()};

    // A new registry has no approval key and enable does not create one, so a case that expects an
    // approval value from enable must call this first.
    void approved_key() { registry->create_key(kApprovedKey); }
    std::optional<std::string> run_text() const { return registry->get_text(kRunKey, kName); }
    // Looks into the store directly instead of opening the key as the entry does. It still answers
    // after fail_open has refused Read on the key, which the test of access rights needs.
    std::optional<Bytes> approval() const {
        auto v = registry->get(kApprovedKey, kName);
        if (!v) return std::nullopt;
        return v->data;
    }
};

// ---- Enable, disable and query in each state of the two keys, one row each --------

struct EdgeCase {
    const char* name;
    // Returns void because gtest's ASSERT macros leave with a bare return. A failed ASSERT ends
    // that row only, and the runner goes on to the next one.
    std::function<void(Fixture&)> run;
};

// The query must succeed before its answer is read. A failed ASSERT here returns from this helper,
// not from the row that called it.
void expect_enabled(Fixture& f, bool want) {
    auto on = f.entry.is_enabled();
    ASSERT_TRUE(on.has_value()) << on.error().message;
    EXPECT_EQ(*on, want);
}

// Rows do not depend on each other or on their order, since each one runs on its own Fixture. A
// row need not undo the keys and faults it sets up.
const EdgeCase kEdgeCases[] = {
    {"enable then is_enabled is true; disable then false",
     [](Fixture& f) {
         f.approved_key();
         ASSERT_TRUE(f.entry.enable());
         expect_enabled(f, true);
         EXPECT_EQ(f.run_text(), kData);
         EXPECT_EQ(f.registry->get(kRunKey, kName)->type, RegistryKey::Type::String);
         EXPECT_EQ(f.approval(), kApproved);
         ASSERT_TRUE(f.entry.disable());
         expect_enabled(f, false);
         // Looks for the value itself, because a false answer from is_enabled could also come from
         // the approval bytes.
         EXPECT_FALSE(f.registry->get(kRunKey, kName));
         EXPECT_EQ(f.approval(), kApproved);  // disable leaves the approval value alone
     }},
    {"enable twice rewrites both values without error",
     [](Fixture& f) {
         f.approved_key();
         ASSERT_TRUE(f.entry.enable());
         ASSERT_TRUE(f.entry.enable());
         // The second enable writes although the data is unchanged: two calls give two writes
         // under each key.
         EXPECT_EQ(f.registry->writes(kRunKey), 2u);
         EXPECT_EQ(f.registry->writes(kApprovedKey), 2u);
         EXPECT_EQ(f.run_text(), kData);
         expect_enabled(f, true);
     }},
    {"disable without an entry fails with the registry's text; is_enabled stays false",
     [](Fixture& f) {
         // The Run key exists here but holds no value, so it is the deletion that fails, and its
         // text reaches the caller unchanged.
         auto r = f.entry.disable();
         ASSERT_FALSE(r);
         EXPECT_EQ(r.error().message, MemoryRegistry::kNotFound);
         expect_enabled(f, false);
     }},
    {"approval with non-zero last 8 bytes gives false; enable again gives true",
     [](Fixture& f) {
         f.approved_key();
         ASSERT_TRUE(f.entry.enable());
         // Replaces what enable just wrote while the Run value stays in place, so the false answer
         // can only come from these bytes.
         f.registry->put(kApprovedKey, kName, {RegistryKey::Type::Binary, kDisabledByUser});
         expect_enabled(f, false);
         EXPECT_TRUE(f.run_text().has_value());
         // Enabling again overrides an earlier switch-off, because it writes the approval data
         // anew.
         ASSERT_TRUE(f.entry.enable());
         EXPECT_EQ(f.approval(), kApproved);
         expect_enabled(f, true);
     }},
    {"only the last byte non-zero counts as not allowed",
     [](Fixture& f) {
         ASSERT_TRUE(f.entry.enable());
         // Of the judged bytes 4 to 11 only the last is 1, so a single non-zero byte is enough to
         // refuse.
         f.registry->put(kApprovedKey, kName, {RegistryKey::Type::Binary, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}});
         expect_enabled(f, false);
     }},
    {"non-zero bytes before the last 8 do not matter",
     [](Fixture& f) {
         ASSERT_TRUE(f.entry.enable());
         // The judged range starts at 12 - 8 = 4, which leaves the four 0xff bytes outside it.
         f.registry->put(kApprovedKey, kName, {RegistryKey::Type::Binary, {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}});
         expect_enabled(f, true);
     }},
    {"missing approval key: enable writes the Run value alone and does not create the key",
     [](Fixture& f) {
         // Checks the starting state; if the key were already there, the check after enable would
         // prove nothing.
         ASSERT_FALSE(f.registry->has_key(kApprovedKey));
         ASSERT_TRUE(f.entry.enable());
         EXPECT_FALSE(f.registry->has_key(kApprovedKey));
         EXPECT_EQ(f.run_text(), kData);
         expect_enabled(f, true);
     }},
    {"approval key present but value missing counts as allowed",
     [](Fixture& f) {
         f.approved_key();
         // The Run value is put in directly, because enable would also write the approval value
         // whose absence is under test.
         f.registry->put(kRunKey, kName, {RegistryKey::Type::String, MemoryRegistry::utf16_text(kData)});
         expect_enabled(f, true);
     }},
    {"a number under the Run value counts as absent",
     [](Fixture& f) {
         // Presence depends on the value's type as well as its name, and a number is not one of
         // the text types.
         f.registry->put(kRunKey, kName, {RegistryKey::Type::DWord, {1, 0, 0, 0}});
         expect_enabled(f, false);
     }},
    {"binary and unknown types under the Run value count as absent",
     [](Fixture& f) {
         // The bytes are the same text that counts when stored as a String, so the type alone
         // makes it absent.
         f.registry->put(kRunKey, kName, {RegistryKey::Type::Binary, MemoryRegistry::utf16_text(kData)});
         expect_enabled(f, false);
         f.registry->put(kRunKey, kName, {RegistryKey::Type::Other, {}});
         expect_enabled(f, false);
     }},
    {"expandable and multi-string Run values count as present",
     [](Fixture& f) {
         // Neither this text nor the next resembles kData, and both still count: a text type is
         // all that is_enabled asks for.
         f.registry->put(kRunKey, kName, {RegistryKey::Type::ExpandString, MemoryRegistry::utf16_text("%X%")});
         expect_enabled(f, true);
         f.registry->put(kRunKey, kName, {RegistryKey::Type::MultiString, MemoryRegistry::utf16_text("a")});
         expect_enabled(f, true);
     }},
    {"the Run value's data is not compared (the program moved)",
     [](Fixture& f) {
         // A true answer means that a text value exists under the name, not that it starts this
         // program from its present place. Calling enable again is what brings the path up to
         // date.
         f.registry->put(kRunKey, kName, {RegistryKey::Type::String, MemoryRegistry::utf16_text("\"D:\\old.exe\" --x")});
         expect_enabled(f, true);
     }},
    {"short approval data (under 8 bytes) counts as allowed",
     [](Fixture& f) {
         ASSERT_TRUE(f.entry.enable());
         // Seven bytes are one short of the eight the rule needs, so the non-zero ones are never
         // judged.
         f.registry->put(kApprovedKey, kName, {RegistryKey::Type::Binary, {0x03, 1, 1, 1, 1, 1, 1}});
         expect_enabled(f, true);
         f.registry->put(kApprovedKey, kName, {RegistryKey::Type::Binary, {}});
         expect_enabled(f, true);
     }},
    {"exactly 8 bytes are judged whole",
     [](Fixture& f) {
         ASSERT_TRUE(f.entry.enable());
         // With eight bytes the judged range starts at index 0. A leading 1, which would be
         // ignored in a twelve-byte value, now refuses.
         f.registry->put(kApprovedKey, kName, {RegistryKey::Type::Binary, {1, 0, 0, 0, 0, 0, 0, 0}});
         expect_enabled(f, false);
         f.registry->put(kApprovedKey, kName, {RegistryKey::Type::Binary, Bytes(8, 0)});
         expect_enabled(f, true);
     }},
    {"enable failing at the approval write fails and leaves the Run value",
     [](Fixture& f) {
         f.approved_key();
         // The fault sits on the write, not on the open, so enable gets as far as its second step.
         // The Run value is written first and is not taken back, so a caller that receives this
         // error can still find the program registered.
         f.registry->fail(MemoryRegistry::Op::Set, kApprovedKey, "Access is denied.");
         auto r = f.entry.enable();
         ASSERT_FALSE(r);
         EXPECT_EQ(r.error().message, "Access is denied.");
         EXPECT_EQ(f.run_text(), kData);
         EXPECT_FALSE(f.approval());
     }},
    {"unreadable approval counts as allowed",
     [](Fixture& f) {
         ASSERT_TRUE(f.entry.enable());
         f.approved_key();
         // The stored bytes say "not allowed", so a true answer shows that they did not reach the
         // rule.
         f.registry->put(kApprovedKey, kName, {RegistryKey::Type::Binary, kDisabledByUser});
         f.registry->fail(MemoryRegistry::Op::Query, kApprovedKey, "The data is invalid.");
         expect_enabled(f, true);
         // Removes the query fault so that the second half rests on the refused open alone.
         f.registry->clear_faults();
         f.registry->fail_open(kApprovedKey, Registry::Access::Read, "Access is denied.");
         expect_enabled(f, true);
     }},
    {"approval key that cannot be opened for writing: enable stops with success",
     [](Fixture& f) {
         f.approved_key();
         // A refused open ends enable early with success, while a failed write to the opened key
         // is reported as an error. Keep the two apart when changing enable.
         f.registry->fail_open(kApprovedKey, Registry::Access::SetValue, "Access is denied.");
         ASSERT_TRUE(f.entry.enable());
         EXPECT_EQ(f.run_text(), kData);
         EXPECT_FALSE(f.approval());
     }},
    {"Run key open failures propagate their text",
     [](Fixture& f) {
         // One fault covers both enable and disable, since both open the Run key with this right.
         // The query opens it for reading and needs a fault of its own.
         f.registry->fail_open(kRunKey, Registry::Access::SetValue, "Access is denied.");
         auto e = f.entry.enable();
         ASSERT_FALSE(e);
         EXPECT_EQ(e.error().message, "Access is denied.");
         auto d = f.entry.disable();
         ASSERT_FALSE(d);
         EXPECT_EQ(d.error().message, "Access is denied.");
         f.registry->fail_open(kRunKey, Registry::Access::Read, "The configuration registry key could not be opened.");
         auto q = f.entry.is_enabled();
         ASSERT_FALSE(q);
         EXPECT_EQ(q.error().message, "The configuration registry key could not be opened.");
         EXPECT_FALSE(f.run_text());
     }},
    {"a missing Run key fails every operation with the system's text",
     [](Fixture& f) {
         // The in-memory registry starts out with a Run key, so the case has to take it away.
         f.registry->remove_key(kRunKey);
         EXPECT_EQ(f.entry.enable().error().message, MemoryRegistry::kNotFound);
         EXPECT_EQ(f.entry.disable().error().message, MemoryRegistry::kNotFound);
         EXPECT_EQ(f.entry.is_enabled().error().message, MemoryRegistry::kNotFound);
         EXPECT_FALSE(f.registry->has_key(kRunKey));  // never created
     }},
    {"write, delete and query failures on the Run key propagate",
     [](Fixture& f) {
         f.registry->fail(MemoryRegistry::Op::Set, kRunKey, "The system cannot write.");
         EXPECT_EQ(f.entry.enable().error().message, "The system cannot write.");
         // Otherwise the write fault would also stop the enable that prepares the deletion.
         f.registry->clear_faults();
         ASSERT_TRUE(f.entry.enable());
         f.registry->fail(MemoryRegistry::Op::Delete, kRunKey, "The delete failed.");
         EXPECT_EQ(f.entry.disable().error().message, "The delete failed.");
         EXPECT_TRUE(f.run_text());
         // The delete fault is still set at this point, which does no harm because a query deletes
         // nothing.
         f.registry->fail(MemoryRegistry::Op::Query, kRunKey, "The data area passed to a system call is too small.");
         EXPECT_EQ(f.entry.is_enabled().error().message, "The data area passed to a system call is too small.");
     }},
    {"two installations share one entry: the second enable overwrites the path",
     [](Fixture& f) {
         ASSERT_TRUE(f.entry.enable());
         RegistryLoginEntry other(f.registry, settings("D:\\other\\tovarin-widget.exe"));
         ASSERT_TRUE(other.enable());
         EXPECT_EQ(f.run_text(), "\"D:\\other\\tovarin-widget.exe\" --autostart");
         // The first entry reports true although the stored path now belongs to the other one,
         // because only the name is shared and the data is not compared.
         expect_enabled(f, true);
     }},
};

TEST(RegistryLoginEntry, EnableDisableAndQueryInEachStateOfTheKeys) {
    for (const auto& c : kEdgeCases) {
        // Adds the row's name to any failure message raised until the end of this pass.
        SCOPED_TRACE(c.name);
        // Built anew for every row, so faults, keys and write counts do not carry over.
        Fixture f;
        c.run(f);
    }
}

// ---- Data and rights ---------------------------------------------------------------

TEST(RegistryLoginEntry, CommandLineQuotesThePathAndJoinsTheArguments) {
    EXPECT_EQ(RegistryLoginEntry::command_line(settings()), kData);
    EntrySettings two = settings("C:\\a b\\c.exe");
    two.args = {"--autostart", "--x"};
    // Only the path gets quotes; these arguments are appended as they are, one blank before each.
    EXPECT_EQ(RegistryLoginEntry::command_line(two), "\"C:\\a b\\c.exe\" --autostart --x");
    EXPECT_EQ(RegistryLoginEntry::approved_bytes(), kApproved);
}

TEST(RegistryLoginEntry, StoresTheValueUnderTheKoreanNameAsUtf16) {
    Fixture f;
    ASSERT_TRUE(f.entry.enable());
    auto value = f.registry->get(kRunKey, kName);
    ASSERT_TRUE(value);
    // REG_SZ: UTF-16LE with its terminating NUL.
    auto expected = MemoryRegistry::utf16_text(kData);
    EXPECT_EQ(value->data, expected);
    // Holds because kData is plain ASCII: n characters become n two-byte units, plus one for the
    // terminating NUL.
    EXPECT_EQ(expected.size(), (kData.size() + 1) * 2);
    EXPECT_EQ(MemoryRegistry::utf8_text(MemoryRegistry::utf16_text(kName)), kName);
    // One two-byte unit and the two-byte NUL make 4, although the character takes three bytes in
    // UTF-8.
    EXPECT_EQ(MemoryRegistry::utf16_text("파").size(), 4u);
}

TEST(RegistryLoginEntry, OpensEachKeyWithTheRightsItsStepNeeds) {
    // The in-memory keys refuse writes on read keys and reads on write keys, as the
    // system does; refusing the other right shows which one each step asks for.
    Fixture f;
    f.approved_key();
    // With reading refused on both keys, enable and disable can succeed only if they ask for the
    // write right.
    f.registry->fail_open(kRunKey, Registry::Access::Read, "read refused");
    f.registry->fail_open(kApprovedKey, Registry::Access::Read, "read refused");
    ASSERT_TRUE(f.entry.enable());
    EXPECT_EQ(f.approval(), kApproved);
    ASSERT_TRUE(f.entry.disable());

    // The reverse needs a second fixture: here writing is refused and only the query runs.
    Fixture g;
    g.approved_key();
    // Stored directly, because enable would need the very right that is refused below.
    g.registry->put(kRunKey, kName, {RegistryKey::Type::String, MemoryRegistry::utf16_text(kData)});
    g.registry->fail_open(kRunKey, Registry::Access::SetValue, "write refused");
    g.registry->fail_open(kApprovedKey, Registry::Access::SetValue, "write refused");
    auto on = g.entry.is_enabled();
    ASSERT_TRUE(on);
    EXPECT_TRUE(*on);
}

TEST(RegistryLoginEntry, ApprovalRule) {
    EXPECT_TRUE(RegistryLoginEntry::approval_allows(Bytes{}));
    // All bits are set, but seven bytes are too few to be judged, so the answer is still
    // "allowed".
    EXPECT_TRUE(RegistryLoginEntry::approval_allows(Bytes(7, 0xff)));
    EXPECT_TRUE(RegistryLoginEntry::approval_allows(kApproved));
    EXPECT_TRUE(RegistryLoginEntry::approval_allows(Bytes{0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(RegistryLoginEntry::approval_allows(kDisabledByUser));
    // Eight bytes are judged from index 0 to 7, and the 0x80 at the end is enough to refuse.
    EXPECT_FALSE(RegistryLoginEntry::approval_allows(Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}));
}

TEST(RegistryLoginEntry, TypeCodesMapToTheTextTypesThatCountAsPresent) {
    using Type = RegistryKey::Type;
    // Codes other than the five mapped ones, even one with the top bit set, become Other instead
    // of causing an error.
    const std::pair<std::uint32_t, Type> codes[] = {
        {1, Type::String}, {2, Type::ExpandString}, {3, Type::Binary}, {4, Type::DWord},
        {7, Type::MultiString}, {0, Type::Other}, {5, Type::Other}, {6, Type::Other},
        {11, Type::Other}, {0x80000001u, Type::Other},
    };
    for (const auto& [code, type] : codes) {
        SCOPED_TRACE(code);
        EXPECT_EQ(RegistryKey::type_of_code(code), type);
        // The Run value counts as present for exactly the three text codes.
        Fixture f;
        // The data is the same valid text for each code, so the type alone decides the answer.
        f.registry->put(kRunKey, kName, {RegistryKey::type_of_code(code), MemoryRegistry::utf16_text(kData)});
        auto on = f.entry.is_enabled();
        ASSERT_TRUE(on);
        EXPECT_EQ(*on, code == 1 || code == 2 || code == 7);
    }
}

// Pins what the tests above take for granted about the in-memory registry: which keys exist at the
// start, that names ignore case, and that a key refuses what it was not opened for.
TEST(MemoryRegistry, BehavesLikeAFreshUserHive) {
    MemoryRegistry r;
    EXPECT_TRUE(r.has_key(kRunKey));
    EXPECT_FALSE(r.has_key(kApprovedKey));
    EXPECT_TRUE(r.has_key("software\\microsoft\\windows\\currentversion\\run"));  // case-insensitive
    auto missing = r.open_current_user(kApprovedKey, Registry::Access::Read);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, MemoryRegistry::kNotFound);

    auto key = r.open_current_user(kRunKey, Registry::Access::Read);
    ASSERT_TRUE(key);
    // A missing value is a success that holds nothing, whereas a missing key is an error. That is
    // why the result is checked in two steps.
    auto none = (*key)->query("nothing");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ((*key)->set_string("x", "y").error().message, MemoryRegistry::kAccessDenied);

    auto writable = r.open_current_user(kRunKey, Registry::Access::SetValue);
    ASSERT_TRUE(writable);
    // Deleting a value that is not there is an error, unlike querying it; disable passes this text
    // on.
    EXPECT_EQ((*writable)->delete_value("nothing").error().message, MemoryRegistry::kNotFound);
    EXPECT_EQ((*writable)->query("x").error().message, MemoryRegistry::kAccessDenied);
    ASSERT_TRUE((*writable)->set_string("Name", "v"));
    // Written as "Name" and found as "NAME": value names ignore case too.
    EXPECT_EQ(r.get_text(kRunKey, "NAME"), "v");
}

}  // namespace
