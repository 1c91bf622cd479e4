#include "core/browser_policy_files.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantry {
namespace {

using namespace BrowserPolicyFiles;
using Outcome = FirefoxChange::Outcome;

TEST(BrowserPolicyFilesTest, ChromiumFileTurnsEncryptedDNSAndEncryptedClientHelloOff) {
    const json::Json policy = json::parse(chromiumPolicy);
    EXPECT_EQ(policy, (json::Json{{"DnsOverHttpsMode", "off"}, {"EncryptedClientHelloEnabled", false}}));
    EXPECT_TRUE(std::string_view(chromiumFileName).ends_with(".json"));
}

// The lock merged into every kind of file Firefox may have, and taken out again: the
// file ends as it began, byte for byte, and nothing else in it is ever touched.
TEST(BrowserPolicyFilesTest, FirefoxLockMergesAndUnmergesByteForByte) {
    struct Case {
        std::string name;
        std::optional<std::string> before;  // absent: no file
        std::string locked;                 // the text with the lock
    };
    // Spelled with exactly these spaces, because the results are compared as text and not as
    // parsed JSON.
    const std::string ours = R"({"Enabled": false, "Locked": true})";
    // An existing DNSOverHTTPS is replaced where it stands; otherwise the lock becomes the first
    // member of "policies". A missing "policies" object is itself put first in the root. The text
    // around the edit keeps its spacing, which is why the compact cases stay compact.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, "{\n  \"policies\": {\n    \"DNSOverHTTPS\": " + ours + "\n  }\n}\n"},
        {"an administrator's file with other policies",
         "{\n  \"policies\": {\n    \"DisableTelemetry\": true,\n    \"Homepage\": {\"URL\": "
         "\"https://intranet.example/\"}\n  }\n}\n",
         "{\n  \"policies\": {\n    \"DNSOverHTTPS\": " + ours +
             ",\n    \"DisableTelemetry\": true,\n    \"Homepage\": {\"URL\": "
             "\"https://intranet.example/\"}\n  }\n}\n"},
        {"a conflicting DNSOverHTTPS",
         "{\"policies\":{\"DisableAppUpdate\":true,\"DNSOverHTTPS\":{\"Enabled\":true,\"ProviderURL\":"
         "\"https://doh.example/dns-query\",\"Locked\":false}}}",
         "{\"policies\":{\"DisableAppUpdate\":true,\"DNSOverHTTPS\":" + ours + "}}"},
        {"no policies object", "{\"comment\": \"kept\"}",
         "{\"policies\": {\"DNSOverHTTPS\": " + ours + "},\"comment\": \"kept\"}"},
        {"an empty policies object", "{\"policies\": {}}",
         "{\"policies\": {\"DNSOverHTTPS\": " + ours + "}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt stands for no file, which differs from an empty file: empty text is invalid. The
        // view points into c.before, which lives as long as the case table.
        const std::optional<std::string_view> before =
            c.before ? std::optional<std::string_view>(*c.before) : std::nullopt;
        if (c.before) {
            EXPECT_FALSE(firefoxLocked(*c.before));
        }
        // Taken before locking, since the lock overwrites any earlier DNSOverHTTPS value and the
        // locked text no longer shows it.
        const std::optional<FirefoxOriginal> original = firefoxOriginal(before);
        ASSERT_TRUE(original.has_value());
        const FirefoxChange locking = lockingFirefox(before);
        // The text is worth comparing only for a rewrite, so another outcome ends the test here.
        ASSERT_EQ(locking.outcome, Outcome::rewrite);
        EXPECT_EQ(locking.text, c.locked);
        EXPECT_TRUE(firefoxLocked(locking.text));
        // Locked already: nothing to write.
        EXPECT_EQ(lockingFirefox(locking.text).outcome, Outcome::unchanged);

        // The original goes through the memory record on disk.
        const FirefoxOriginal remembered =
            FirefoxOriginal::decode(json::parse(json::encode(original->encode())));
        EXPECT_EQ(remembered, *original);
        // The locked text alone cannot tell whether "policies" was there before. With {"policies":
        // {}} the emptied object has to stay, with {"comment": "kept"} it has to go, and only the
        // record separates the two.
        const FirefoxChange unlocking = unlockingFirefox(locking.text, remembered);
        if (c.before) {
            ASSERT_EQ(unlocking.outcome, Outcome::rewrite);
            EXPECT_EQ(unlocking.text, *c.before);
        } else {
            // The file did not exist before the lock, so restoring means deleting it, not leaving
            // an empty object behind.
            EXPECT_EQ(unlocking.outcome, Outcome::remove);
        }
    }
}

TEST(BrowserPolicyFilesTest, FirefoxUnlockWithoutARecordTakesOutOnlyWhatIsOurs) {
    const std::string ours = R"({"Enabled": false, "Locked": true})";
    struct Case {
        std::string name;
        std::string current;
        Outcome outcome;
        std::string after;
    };
    // Without a record only a value equal to our own lock is taken out. Objects left empty by that
    // go too: first "policies", and if the root is then empty the outcome is remove. With "x"
    // beside it the root survives as {"x": 1}.
    const std::vector<Case> cases = {
        {"our own file", std::string(lockingFirefox(std::nullopt).text), Outcome::remove, ""},
        {"ours among other policies",
         "{\"policies\": {\"DisableTelemetry\": true, \"DNSOverHTTPS\": " + ours + "}}", Outcome::rewrite,
         "{\"policies\": {\"DisableTelemetry\": true}}"},
        {"ours beside other top-level keys", "{\"policies\": {\"DNSOverHTTPS\": " + ours + "}, \"x\": 1}",
         Outcome::rewrite, "{\"x\": 1}"},
        {"someone changed it since", "{\"policies\": {\"DNSOverHTTPS\": {\"Enabled\": true}}}",
         Outcome::unchanged, ""},
        {"no policy at all", "{\"policies\": {\"DisableTelemetry\": true}}", Outcome::unchanged, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirefoxChange change = unlockingFirefox(c.current, std::nullopt);
        EXPECT_EQ(change.outcome, c.outcome);
        // The other outcomes leave nothing to write, so their text is not compared.
        if (c.outcome == Outcome::rewrite) {
            EXPECT_EQ(change.text, c.after);
        }
    }
    EXPECT_EQ(unlockingFirefox(std::nullopt, std::nullopt).outcome, Outcome::unchanged);
}

// An unreadable policies file is never rewritten: neither locking nor unlocking touches it.
TEST(BrowserPolicyFilesTest, FirefoxFileThatIsNoPoliciesFileIsLeftAlone) {
    struct Case {
        std::string text;
        std::string problem;
    };
    // The root and "policies" must both be objects, and strict JSON is required, so even a
    // trailing comma stops the edit. The problem texts are compared word for word.
    const std::vector<Case> cases = {
        {"{\"policies\": {\"DisableTelemetry\": true,}}", "not valid JSON"},
        {"{\"policies\": {", "not valid JSON"},
        {"", "not valid JSON"},
        {"[\"policies\"]", "not a JSON object"},
        {"{\"policies\": [\"DNSOverHTTPS\"]}", "its \"policies\" is not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both directions have to refuse with the same problem text, so unlocking cannot damage a
        // file that locking would have left alone.
        for (const FirefoxChange& change : {lockingFirefox(c.text), unlockingFirefox(c.text, std::nullopt)}) {
            EXPECT_EQ(change.outcome, Outcome::invalid);
            EXPECT_EQ(change.problem, c.problem);
        }
        // No record is made of a file that cannot be edited, and such a file does not count as
        // locked.
        EXPECT_FALSE(firefoxOriginal(c.text).has_value());
        EXPECT_FALSE(firefoxLocked(c.text));
    }
}

TEST(BrowserPolicyFilesTest, MemoryRecordRoundTrips) {
    Memory memory;
    EXPECT_TRUE(memory.empty());
    // The inner directory comes before the one that holds it; the comparison below makes this
    // order part of what must survive.
    memory.createdDirectories = {"/etc/opt/chrome/policies/managed", "/etc/opt/chrome/policies"};
    memory.firefox =
        FirefoxOriginal{.fileExisted = true, .policiesExisted = false, .policy = "{\"Enabled\":true}"};
    EXPECT_EQ(Memory::decode(json::parse(json::encode(memory.encode()))), memory);
    // Missing keys decode to an empty memory instead of failing.
    EXPECT_EQ(Memory::decode(json::parse("{}")), Memory{});
    // A number is not taken for a boolean, so a damaged record is reported and not read as "the
    // file existed".
    EXPECT_THROW(Memory::decode(json::parse("{\"firefox\": {\"fileExisted\": 1}}")), json::DecodeError);
}

}  // namespace
}  // namespace vantry
