#include "core/stored_config.hpp"

#include <gtest/gtest.h>

#include <system_error>
#include <unordered_set>

#include "support/temp_root.hpp"

namespace vantry {
namespace {

using testing::modeOf;
using testing::TempRoot;

// Keys come back in the order the object iterates them, and vectors compare in order, so the
// expected lists in these tests have to be alphabetical.
std::vector<std::string> keysOf(const json::Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Sets the two times and leaves the other fields, such as name and days, at their defaults.
BreakWindow window(std::string start, std::string end) {
    BreakWindow result;
    result.start = std::move(start);
    result.end = std::move(end);
    return result;
}

// A configuration with every field set, including the optional ones.
StoredConfig fullConfig() {
    StoredConfig config = StoredConfig::empty();
    config.password =
        PasswordRecord{"c2FsdHNhbHRzYWx0c2FsdA==", "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g=", 210000};
    config.passwordConfigured = true;
    config.blocklist = {"example.com", "news.example.org"};
    BreakWindow lunch = window("12:00", "12:45");
    lunch.name = "Lunch";
    lunch.days = std::vector<int64_t>{2, 3, 4, 5, 6};
    config.breaks = {lunch, window("22:00", "06:00")};
    config.autoAddWWW = false;
    config.focusName = "Deep work";
    BlockedApp game;
    game.name = "Game";
    game.bundlePath = "/Applications/Game.app";
    game.bundleID = "com.example.game";
    BlockedApp chat;
    chat.name = "Chat";
    config.appBlocklist = {game, chat};
    BlockRule evenings;
    evenings.name = "Evenings";
    evenings.timing = RuleTiming::windows({window("18:00", "23:00")});
    evenings.websites = {"video.example"};
    evenings.apps = {chat};
    BlockRule always;
    always.enabled = false;
    always.timing = RuleTiming::always();
    config.rules = {evenings, always};
    config.notifications = false;
    config.lockBrowserDNS = false;
    config.allowlist = {"docs.example.net", "course.example.edu"};
    return config;
}

// Documents that decode to nothing, each for one field's fault.
const char* const failingDocuments[] = {
    "[]",
    "\"config\"",
    "3",
    R"({"version": "2"})",
    R"({"version": 1.5})",
    R"({"version": 9223372036854775808})",
    R"({"password": {"saltBase64": "AA==", "hashBase64": "AA=="}})",
    R"({"password": {"saltBase64": "AA==", "hashBase64": "AA==", "iterations": "1"}})",
    R"({"password": "secret"})",
    R"({"passwordConfigured": "yes"})",
    R"({"passwordConfigured": 1})",
    R"({"blocklist": "example.com"})",
    R"({"blocklist": ["example.com", 3]})",
    R"({"blocklist": ["example.com", null]})",
    R"({"breaks": {}})",
    R"({"breaks": [{"start": "09:00", "end": "10:00"}, {"start": "11:00"}]})",
    R"({"breaks": [{"start": "09:00", "end": "10:00", "id": "1234"}]})",
    R"({"autoAddWWW": "true"})",
    R"({"notifications": "off"})",
    R"({"lockBrowserDNS": 0})",
    R"({"allowlist": "example.com"})",
    R"({"allowlist": ["example.com", 3]})",
    R"({"focusName": ["Focus"]})",
    R"({"appBlocklist": [{"bundlePath": "/Applications/A.app"}]})",
    R"({"appBlocklist": [{"name": "A", "id": "zzzzzzzz-d9cb-469f-a165-70867728950e"}]})",
    R"({"rules": [{"timing": {"kind": "sometimes"}}]})",
    R"({"rules": [{"timing": {"kind": "windows", "windows": [{"end": "10:00"}]}}]})",
    R"({"rules": [{"websites": ["a.example", {}]}]})",
    R"({"rules": [{"enabled": "no"}]})",
    R"({"rules": [{"apps": [{"name": null}]}]})",
    R"({"rules": [7]})",
};

TEST(StoredConfigTest, EmptyObjectDecodesToDefaults) {
    // A missing key and an explicit null must give the same result, so both texts run through the
    // same checks.
    for (const char* text : {"{}", R"({"version": null, "password": null, "passwordConfigured": null,
                                       "blocklist": null, "breaks": null, "autoAddWWW": null,
                                       "focusName": null, "appBlocklist": null, "rules": null,
                                       "notifications": null, "lockBrowserDNS": null,
                                       "allowlist": null})"}) {
        SCOPED_TRACE(text);
        const StoredConfig config = StoredConfig::decode(json::parse(text));
        // A document that names no version counts as version 1, not as the version 2 that empty()
        // creates.
        EXPECT_EQ(config.version, 1);
        EXPECT_FALSE(config.password.has_value());
        EXPECT_FALSE(config.passwordConfigured);
        EXPECT_TRUE(config.blocklist.empty());
        EXPECT_TRUE(config.breaks.empty());
        EXPECT_TRUE(config.autoAddWWW);
        EXPECT_FALSE(config.focusName.has_value());
        EXPECT_TRUE(config.appBlocklist.empty());
        EXPECT_TRUE(config.rules.empty());
        EXPECT_TRUE(config.notifications);
        EXPECT_TRUE(config.lockBrowserDNS);
        EXPECT_TRUE(config.allowlist.empty());
        EXPECT_FALSE(config.isConfigured());

        const json::Json encoded = config.encode();
        // An absent password and focus name are left out, and so are notifications, lockBrowserDNS
        // and allowlist while they hold their defaults. autoAddWWW is written even at its default,
        // and empty lists such as the blocklist are written as [].
        EXPECT_EQ(keysOf(encoded),
                  (std::vector<std::string>{"appBlocklist", "autoAddWWW", "blocklist", "breaks",
                                            "passwordConfigured", "rules", "version"}));
        EXPECT_EQ(encoded["version"], 1);
        EXPECT_EQ(encoded["blocklist"], json::Json::array());
    }
}

TEST(StoredConfigTest, EmptyIsVersionTwo) {
    StoredConfig expected;
    expected.version = 2;
    EXPECT_EQ(StoredConfig::empty(), expected);
    EXPECT_FALSE(StoredConfig::empty().isConfigured());
    EXPECT_TRUE(StoredConfig::empty().autoAddWWW);
}

TEST(StoredConfigTest, DocumentsThatFailAsAWhole) {
    for (const char* text : failingDocuments) {
        SCOPED_TRACE(text);
        EXPECT_THROW(StoredConfig::decode(json::parse(text)), json::DecodeError);
    }
}

TEST(StoredConfigTest, UnknownKeysAreIgnored) {
    // Unknown keys sit at the top level, in a break and in a rule, as each level must ignore them
    // by itself. The version is kept as read, even though it is higher than the one empty()
    // writes.
    const StoredConfig config = StoredConfig::decode(json::parse(
        R"({"version": 3, "theme": {"dark": true}, "breaks": [{"start": "09:00", "end": "10:00", "colour": 1}],
            "rules": [{"websites": ["a.example"], "priority": 9}]})"));
    EXPECT_EQ(config.version, 3);
    ASSERT_EQ(config.breaks.size(), 1u);
    ASSERT_EQ(config.rules.size(), 1u);
    EXPECT_EQ(config.rules[0].websites, std::vector<std::string>{"a.example"});
}

TEST(StoredConfigTest, RoundTripAndKeys) {
    const StoredConfig config = fullConfig();
    const json::Json encoded = config.encode();
    // With fields set away from their defaults, the keys that an empty configuration leaves out
    // appear as well.
    EXPECT_EQ(keysOf(encoded),
              (std::vector<std::string>{"allowlist", "appBlocklist", "autoAddWWW", "blocklist", "breaks",
                                        "focusName", "lockBrowserDNS", "notifications", "password",
                                        "passwordConfigured", "rules", "version"}));
    EXPECT_EQ(keysOf(encoded["password"]),
              (std::vector<std::string>{"hashBase64", "iterations", "saltBase64"}));
    EXPECT_EQ(StoredConfig::decode(encoded), config);
    // Through the text form too.
    EXPECT_EQ(StoredConfig::decode(json::parse(json::encode(encoded))), config);
}

TEST(StoredConfigTest, PublicCopyAndConfiguredState) {
    const StoredConfig config = fullConfig();
    EXPECT_TRUE(config.isConfigured());

    // A password record is enough to count as configured, even with the flag off. publicCopy has
    // to turn the flag on when it removes the record, since the copy would otherwise look
    // unconfigured.
    StoredConfig onlyRecord = config;
    onlyRecord.passwordConfigured = false;
    EXPECT_TRUE(onlyRecord.isConfigured());
    const StoredConfig copy = onlyRecord.publicCopy();
    EXPECT_FALSE(copy.password.has_value());
    EXPECT_TRUE(copy.passwordConfigured);
    EXPECT_TRUE(copy.isConfigured());
    EXPECT_FALSE(copy.encode().contains("password"));
    // Everything else is kept.
    StoredConfig expected = onlyRecord;
    // Builds the expected copy from the original by changing these two fields, so the comparison
    // fails if publicCopy touches another field that equality covers.
    expected.password.reset();
    expected.passwordConfigured = true;
    EXPECT_EQ(copy, expected);

    // Without a record or a flag to begin with, the copy must not claim that a password exists.
    const StoredConfig unconfigured = StoredConfig::empty().publicCopy();
    EXPECT_FALSE(unconfigured.passwordConfigured);
    EXPECT_FALSE(unconfigured.isConfigured());
}

// The texts written without a JSON value for every site are the pretty printer's texts
// of the encodings, and reading them back, the lists beside the document, gives the record.
TEST(StoredConfigTest, TextsAreTheEncodingsPrintedAndReadBack) {
    const testing::TempRoot root;
    StoredConfig onlyRecord = fullConfig();
    onlyRecord.passwordConfigured = false;
    StoredConfig flagOnly = StoredConfig::empty();
    flagOnly.passwordConfigured = true;
    StoredConfig manySites = StoredConfig::empty();
    for (int i = 0; i < 2000; ++i) manySites.blocklist.push_back("site" + std::to_string(i) + ".example");
    manySites.blocklist.push_back("quote\"and\\slash.example");  // escaped as the printer escapes
    for (const StoredConfig& each : {fullConfig(), onlyRecord, flagOnly, StoredConfig::empty(), manySites}) {
        EXPECT_EQ(each.text(), json::encode(each.encode()));
        EXPECT_EQ(each.publicText(), json::encode(each.publicCopy().encode()));
        const std::filesystem::path file = root.write("config.json", each.text());
        EXPECT_EQ(StoredConfig::load(file), each);
    }
}

TEST(StoredConfigTest, FocusDisplayName) {
    StoredConfig config;
    EXPECT_EQ(config.focusDisplayName(), "Focus time");
    // Spaces and tabs are trimmed before the test for emptiness, so a blank name falls back to the
    // default just as an unset one does.
    config.focusName = " \t ";
    EXPECT_EQ(config.focusDisplayName(), "Focus time");
    config.focusName = "\tWriting ";
    EXPECT_EQ(config.focusDisplayName(), "Writing");
}

TEST(StoredConfigTest, EqualityAndHashing) {
    const StoredConfig a = fullConfig();
    StoredConfig b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<StoredConfig>{}(a), std::hash<StoredConfig>{}(b));
    // The change lies deep inside the first rule, so the inequality shows that comparison reaches
    // nested timings.
    b.rules[0].timing = RuleTiming::windows({});
    EXPECT_NE(a, b);
    // Three insertions leave two elements because the second a equals the first. That needs equal
    // values to have equal hashes.
    const std::unordered_set<StoredConfig> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(StoredConfigTest, WriteAndLoad) {
    TempRoot root;
    const auto file = root.path() / "config.json";
    const StoredConfig config = fullConfig();

    config.write(file);
    EXPECT_EQ(StoredConfig::load(file), config);  // written as passed, password included
    // While the password record is in the file, just the owner may read and write it.
    EXPECT_EQ(modeOf(file), 0600u);

    config.publicCopy().write(file);
    EXPECT_EQ(StoredConfig::load(file), config.publicCopy());
    // The same path is written again without the record, and its mode must go from 0600 to 0644.
    // Keeping the old file's mode would fail here.
    EXPECT_EQ(modeOf(file), 0644u);
    // The file holds exactly the encoded text, with no newline or other framing added.
    EXPECT_EQ(TempRoot::read(file), json::encode(config.publicCopy().encode()));

    // The two failures have different types, so a caller can tell a file that cannot be opened
    // from one whose content cannot be decoded.
    EXPECT_THROW(StoredConfig::load(root.path() / "missing.json"), std::system_error);
    root.write("broken.json", "{\"breaks\": [");
    EXPECT_THROW(StoredConfig::load(root.path() / "broken.json"), json::DecodeError);
}

// The reader that leaves the blocklist out and the whole record's, on the same files:
// every other field the same, and the same documents refused.
TEST(StoredConfigTest, LoadingWithoutTheBlocklistAgreesWithLoadingItAll) {
    StoredConfig large = fullConfig();
    large.allowances = {Allowance{Allowance::Kind::site, "video.example", 20}};
    for (int index = 0; index < 100000; ++index)
        large.blocklist.push_back("site" + std::to_string(index) + ".list.example");
    struct Case {
        std::string text;
        bool decodes;
    };
    std::vector<Case> cases = {
        {json::encode(large.encode()), true},
        {json::encode(large.publicCopy().encode()), true},
        {"{}", true},
        {R"({"blocklist": null, "lockBrowserDNS": null, "allowlist": null, "allowances": null})", true},
        {R"({"blocklist": [], "lockBrowserDNS": false, "allowlist": ["a.example"]})", true},
        {R"({"lockBrowserDNS": true, "blocklist": ["a.example", "b.example"], "allowlist": ["c.example"]})",
         true},
        {R"({"allowances": [{"app": "Game", "minutes": 5}, {"site": "a.example", "minutes": 10}]})", true},
        // A repeated key: the last one counts, for both.
        {R"({"blocklist": ["a.example"], "blocklist": 5})", false},
        {R"({"blocklist": 5, "blocklist": ["a.example"]})", true},
        {R"({"lockBrowserDNS": "off", "blocklist": ["a.example"]})", false},
        {R"({"blocklist": ["a.example", ["b.example"]]})", false},
        {R"({"blocklist": ["a.example", {"site": "b.example"}]})", false},
        {R"({"blocklist": {"a.example": "b.example"}})", false},
        {R"({"allowances": [{"site": "a.example"}]})", false},
        {R"({"allowances": [{"site": "a.example", "app": "Game", "minutes": 5}]})", false},
        {R"({"allowances": {"site": "a.example", "minutes": 5}})", false},
        // Names the parser has to read one by one.
        {R"({"blocklist": ["caf\u00e9.example", "b.example"], "lockBrowserDNS": false})", true},
        {"{\"blocklist\": [\"a\x01.example\"]}", false},
        {R"({"blocklist": ["a.example"], "allowlist": ["b.example"],})", false},
        {R"({"blocklist": ["a.example", "b.exa)", false},
        {"", false},
    };
    for (const char* text : failingDocuments) cases.push_back({text, false});

    TempRoot root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        const std::filesystem::path file = root.write("config.json", c.text);
        if (!c.decodes) {
            EXPECT_THROW(StoredConfig::load(file), json::DecodeError);
            EXPECT_THROW(StoredConfig::loadWithoutBlocklist(file), json::DecodeError);
            continue;
        }
        StoredConfig expected = StoredConfig::load(file);
        expected.blocklist.clear();
        EXPECT_EQ(StoredConfig::loadWithoutBlocklist(file), expected);
    }
    EXPECT_THROW(StoredConfig::loadWithoutBlocklist(root.path() / "missing.json"), std::system_error);
}

TEST(BlockedAppTest, DecodingAndKeys) {
    struct Case {
        std::string text;
        bool decodes;
    };
    // The name is the one required field. Null counts as absent for the optional fields, including
    // the id, but an empty id is an error and does not lead to a new one.
    const Case cases[] = {
        {R"({"name": "Game"})", true},
        {R"({"name": "Game", "id": null, "bundlePath": null, "bundleID": null, "extra": 1})", true},
        {R"({})", false},
        {R"({"name": null})", false},
        {R"({"name": 3})", false},
        {R"({"name": "Game", "bundlePath": false})", false},
        {R"({"name": "Game", "bundleID": ["x"]})", false},
        {R"({"name": "Game", "id": ""})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.decodes) {
            EXPECT_NO_THROW(BlockedApp::decode(json::parse(c.text)));
        } else {
            EXPECT_THROW(BlockedApp::decode(json::parse(c.text)), json::DecodeError);
        }
    }

    BlockedApp app = BlockedApp::decode(json::parse(R"({"name": "Game"})"));
    EXPECT_EQ(keysOf(app.encode()), (std::vector<std::string>{"id", "name"}));
    app.bundlePath = "/Applications/Game.app";
    app.bundleID = "com.example.game";
    EXPECT_EQ(keysOf(app.encode()), (std::vector<std::string>{"bundleID", "bundlePath", "id", "name"}));
    EXPECT_EQ(BlockedApp::decode(app.encode()), app);
    // Text without an id gets a fresh one on each decoding, so two readings of the same text are
    // different applications. The round trip above holds because encode writes the id out.
    EXPECT_NE(BlockedApp::decode(json::parse(R"({"name": "Game"})")).id,
              BlockedApp::decode(json::parse(R"({"name": "Game"})")).id);
}

TEST(RuleTimingTest, Decoding) {
    struct Case {
        std::string text;
        std::optional<RuleTiming::Kind> kind;  // absent: decoding fails
        size_t windows = 0;
    };
    using Kind = RuleTiming::Kind;
    // The windows list is read just for the kind "windows". With other kinds even a string or an
    // incomplete window there is ignored, while the same incomplete window fails once the kind is
    // "windows". Kinds are case-sensitive, and the times are not checked at this stage: "x" to "y"
    // decodes as a window.
    const Case cases[] = {
        {R"({})", Kind::duringFocus},
        {R"({"kind": null})", Kind::duringFocus},
        {R"({"windows": [{"start": "09:00", "end": "10:00"}]})", Kind::duringFocus},
        {R"({"windows": "not even a list"})", Kind::duringFocus},
        {R"({"kind": "duringFocus"})", Kind::duringFocus},
        {R"({"kind": "duringBreaks", "windows": [{"start": "09:00"}]})", Kind::duringBreaks},
        {R"({"kind": "always", "other": 1})", Kind::always},
        {R"({"kind": "windows"})", Kind::windows},
        {R"({"kind": "windows", "windows": null})", Kind::windows},
        {R"({"kind": "windows", "windows": []})", Kind::windows},
        {R"({"kind": "windows", "windows": [{"start": "09:00", "end": "10:00"},
                                            {"start": "x", "end": "y"}]})",
         Kind::windows, 2},
        {R"({"kind": "windows", "windows": [{"start": "09:00"}]})", std::nullopt},
        {R"({"kind": "windows", "windows": {"start": "09:00", "end": "10:00"}})", std::nullopt},
        {R"({"kind": "Always"})", std::nullopt},
        {R"({"kind": ""})", std::nullopt},
        {R"({"kind": "sometimes"})", std::nullopt},
        {R"({"kind": 2})", std::nullopt},
        {R"("always")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.kind) {
            EXPECT_THROW(RuleTiming::decode(json::parse(c.text)), json::DecodeError);
            // The failing cases hold no kind, so the checks below would read an empty optional.
            continue;
        }
        const RuleTiming timing = RuleTiming::decode(json::parse(c.text));
        EXPECT_EQ(timing.kind(), *c.kind);
        EXPECT_EQ(timing.windowList().size(), c.windows);
    }
}

TEST(RuleTimingTest, EncodingAndRoundTrip) {
    struct Case {
        RuleTiming timing;
        std::string kind;
    };
    const Case cases[] = {
        {RuleTiming::duringFocus(), "duringFocus"},
        {RuleTiming::duringBreaks(), "duringBreaks"},
        {RuleTiming::always(), "always"},
        {RuleTiming::windows({}), "windows"},
        {RuleTiming::windows({window("07:00", "08:00")}), "windows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const json::Json encoded = c.timing.encode();
        EXPECT_EQ(encoded["kind"], c.kind);
        // The list is written for the kind "windows" even when it is empty, and left out for the
        // others.
        EXPECT_EQ(encoded.contains("windows"), c.kind == "windows");
        EXPECT_EQ(RuleTiming::decode(encoded), c.timing);
    }
    EXPECT_EQ(RuleTiming(), RuleTiming::duringFocus());
    // A timing with no windows is still of its own kind and must not fall back to the default on
    // the way.
    EXPECT_NE(RuleTiming::windows({}), RuleTiming::duringFocus());
}

TEST(BlockRuleTest, DefaultsAndKeys) {
    // Text with nothing but websites leaves the remaining fields to their defaults. An empty name
    // stays empty in the data, and the replacement text appears through displayName alone.
    const BlockRule rule = BlockRule::decode(json::parse(R"({"websites": ["a.example"]})"));
    EXPECT_TRUE(rule.enabled);
    EXPECT_EQ(rule.name, "");
    EXPECT_EQ(rule.displayName(), "Custom rule");
    EXPECT_EQ(rule.timing, RuleTiming::duringFocus());
    EXPECT_TRUE(rule.apps.empty());
    EXPECT_EQ(rule.websites, std::vector<std::string>{"a.example"});

    const json::Json encoded = rule.encode();
    EXPECT_EQ(keysOf(encoded),
              (std::vector<std::string>{"apps", "enabled", "id", "name", "timing", "websites"}));
    EXPECT_EQ(keysOf(encoded["timing"]), std::vector<std::string>{"kind"});
    // Since the text above has no id, this equality also shows that the id chosen while decoding
    // is written out and read back.
    EXPECT_EQ(BlockRule::decode(encoded), rule);

    BlockRule named = rule;
    named.name = " \tNights\t ";
    EXPECT_EQ(named.displayName(), "Nights");
    // The copy keeps its id and differs in name alone, so a shared id does not make two rules
    // equal.
    EXPECT_NE(named, rule);
}

}  // namespace
}  // namespace vantry
