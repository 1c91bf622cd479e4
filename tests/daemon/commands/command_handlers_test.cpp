// The configuration commands through the command handlers: who may run them, what
// they store, their answers and log lines.

#include <functional>

#include "command_fixture.hpp"
#include "core/stored_config.hpp"
#include "daemon/stats/stats_recorder.hpp"
#include "support/blocked_apps.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

// Hands command envelopes to the handlers and checks what each leaves behind: the answer, the
// configuration in memory and on disk, the log lines and the work made due. Handlers store an
// accepted change at once, but the hosts file is checked only after a daemon tick. Setup is
// allowed by a token, while later changes that could loosen the block need the password; adding to
// the blocklists needs neither. The tests clear the logs between commands so that the lines
// compared belong to the command just handled.
BlockedApp app(std::string name, std::optional<std::string> bundlePath = std::nullopt) {
    BlockedApp result;
    result.name = std::move(name);
    result.bundlePath = std::move(bundlePath);
    return result;
}

// Each call gives the window a new id, so two windows with the same times still count as
// different. The test of cleared overrides relies on this.
BreakWindow window(std::string start, std::string end) {
    BreakWindow result;
    result.start = std::move(start);
    result.end = std::move(end);
    return result;
}

struct HandlersTest : CommandFixture {
    static constexpr const char* setupRefusal =
        "Setup must be started from the Vantry app in the logged-in user session.";

    // Plays a logged-in user and has the token made while the daemon is still unconfigured, so it
    // has to be called before setup. The lines logged on the way are dropped, leaving later
    // comparisons to the command under test. A missing token fails the expectation and comes back
    // as an empty text.
    std::string issueToken() {
        fakes.consoleUser->uid = consoleUID;
        ensureSetupToken();
        EXPECT_TRUE(setupToken().has_value());
        logs.clear();
        return setupToken().value_or("");
    }

    CommandEnvelope setupEnvelope(std::optional<std::string> token, std::optional<std::string> newPassword) {
        CommandEnvelope setup = envelope(CommandAction::setup);
        setup.setupToken = std::move(token);
        setup.newPassword = std::move(newPassword);
        return setup;
    }
};

TEST_F(HandlersTest, PingTellsWhetherConfigured) {
    expectSuccess(handle(envelope(CommandAction::ping)), "unconfigured");
    // Only the flag is set and no password record exists, so ping goes by the flag alone. Commands
    // that check a password need the record as well.
    editConfig([](StoredConfig& config) { config.passwordConfigured = true; });
    expectSuccess(handle(envelope(CommandAction::ping)), "configured");
}

TEST_F(HandlersTest, SetupNeedsTheExactTokenAndALongEnoughPassword) {
    const std::string token = issueToken();
    std::string oneOff = token;
    // Changes only the last character and keeps the length, so a check of the length or of the
    // first part alone would let this token pass. The choice between a and b makes sure it really
    // differs.
    oneOff.back() = oneOff.back() == 'a' ? 'b' : 'a';
    struct Case {
        const char* name;
        std::optional<std::string> token;
        std::optional<std::string> newPassword;
        const char* error;
        bool logsRefusal;
    };
    // Each case has a single fault: the wrong tokens come with a good password and the bad
    // passwords with the right token. The length is counted in characters, so seven times é is too
    // short although it takes 14 bytes in UTF-8. A line break after the token is not trimmed away.
    const std::vector<Case> cases = {
        {"no token", std::nullopt, "long enough", setupRefusal, true},
        {"token off by one character", oneOff, "long enough", setupRefusal, true},
        {"token with a line break", token + "\n", "long enough", setupRefusal, true},
        {"no password", token, std::nullopt, "The password must be at least 8 characters long.", false},
        {"seven characters", token, "seven77", "The password must be at least 8 characters long.", false},
        {"seven characters in fourteen bytes", token, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
         "The password must be at least 8 characters long.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        expectFailure(handle(setupEnvelope(c.token, c.newPassword)), c.error);
        EXPECT_EQ(commandLines(),
                  c.logsRefusal ? std::vector<std::string>{"setup refused: missing or wrong setup token"}
                                : std::vector<std::string>{});
        EXPECT_FALSE(config().isConfigured());
        EXPECT_EQ(setupToken(), token);  // still valid for another try
    }
    // A wrong setup token is logged but does not count as a failed password attempt.
    EXPECT_TRUE(failedAttempts() == 0);
}

TEST_F(HandlersTest, SetupCleansWhatItStoresAndEndsTheToken) {
    const std::string token = issueToken();
    CommandEnvelope setup = setupEnvelope(token, "correct horse");
    setup.blocklist = std::vector<std::string>{"news.example", "NEWS.example", "not a domain", "a.example"};
    setup.breaks = std::vector<BreakWindow>{window("12:00", "12:30"), window("25:00", "26:00")};
    setup.focusName = "  " + std::string(50, 'f') + "\t";
    setup.appBlocklist = std::vector<BlockedApp>{app("  Game "), app("Vantry"), app("game")};
    BlockRule rule;
    rule.name = std::string(70, 'r');
    rule.websites = {"Rule.example"};
    setup.rules = std::vector<BlockRule>{rule};
    setup.allowlist = std::vector<std::string>{"https://Docs.example/guide", "192.0.2.7", "docs.example"};

    // What was left out is named, each with its reason.
    const CommandResponse answer = handle(setup);
    expectSuccess(
        answer,
        "Not taken: not a host name: not a domain; a protected application cannot be blocked (you would "
        "lose a way to work or to undo the block): Vantry; an IP address cannot be allowed: 192.0.2.7.");
    EXPECT_EQ(answer.refused.size(), 3u);

    const StoredConfig& stored = config();
    ASSERT_TRUE(stored.password.has_value());
    EXPECT_EQ(stored.password->iterations, 210000);
    EXPECT_TRUE(PasswordHasher::verify("correct horse", *stored.password));
    EXPECT_EQ(stored.version, 2);
    EXPECT_EQ(stored.blocklist, (std::vector<std::string>{"a.example", "news.example"}));
    ASSERT_EQ(stored.breaks.size(), 1u);
    EXPECT_EQ(stored.breaks[0], setup.breaks->at(0));
    EXPECT_TRUE(stored.autoAddWWW);
    EXPECT_EQ(stored.focusName, std::string(40, 'f'));
    ASSERT_EQ(stored.appBlocklist.size(), 1u);
    EXPECT_EQ(stored.appBlocklist[0].name, "Game");
    ASSERT_EQ(stored.rules.size(), 1u);
    EXPECT_EQ(stored.rules[0].name, std::string(60, 'r'));
    EXPECT_EQ(stored.rules[0].websites, std::vector<std::string>{"rule.example"});
    EXPECT_EQ(stored.allowlist, std::vector<std::string>{"docs.example"});

    EXPECT_EQ(commandLines(),
              (std::vector<std::string>{
                  "refusing to block protected application Vantry",
                  "refusing to allow IP address 192.0.2.7 \u2014 only host names can be allowed",
                  "initial setup completed: 2 sites, 1 break windows"}));
    EXPECT_FALSE(setupToken().has_value());
    EXPECT_FALSE(exists(root.paths().setupTokenFile()));
    // Stored at once, the password record apart from the public configuration.
    const StoredConfig written = StoredConfig::load(root.paths().configFile());
    EXPECT_FALSE(written.password.has_value());
    EXPECT_TRUE(written.passwordConfigured);
    EXPECT_EQ(written.blocklist, stored.blocklist);
    EXPECT_EQ(written.allowlist, stored.allowlist);
    EXPECT_TRUE(exists(root.paths().secretFile()));
    // And enforced by the tick that took the command.
    daemon.tick();
    EXPECT_TRUE(hostsBlock("news.example"));

    // A second setup is refused, even with a token.
    expectFailure(handle(setupEnvelope(token, "another password")),
                  "Vantry is already configured. Open Settings and use your password.");
}

TEST_F(HandlersTest, SetupKeepsAnExplicitFalseAndDropsABlankFocusName) {
    // Eight characters is the shortest password accepted, the other side of the seven refused
    // above.
    CommandEnvelope setup = setupEnvelope(issueToken(), "12345678");
    setup.autoAddWWW = false;
    // Only blanks are left to trim, so no name is stored rather than an empty one. An autoAddWWW
    // left out of the command would have come out true.
    setup.focusName = " \t ";
    expectSuccess(handle(setup));
    EXPECT_FALSE(config().autoAddWWW);
    EXPECT_FALSE(config().focusName.has_value());
    EXPECT_TRUE(config().blocklist.empty() && config().breaks.empty() && config().rules.empty());
}

TEST_F(HandlersTest, PasswordCommandsNeedAPasswordRecordFirst) {
    for (const CommandAction action : {CommandAction::verify, CommandAction::update, CommandAction::pause}) {
        SCOPED_TRACE(std::string(rawValue(action)));
        // Configured, but secret.json could not be read.
        editConfig([](StoredConfig& config) { config.passwordConfigured = true; });
        expectFailure(handle(withPassword(action)), "Vantry is not configured yet \u2014 run Setup first.");
    }
    // With no record to check against, the given password is never judged: no attempt is counted
    // and the fake clock records no sleep.
    EXPECT_TRUE(failedAttempts() == 0);
    EXPECT_TRUE(fakes.clock->sleeps.empty());
}

TEST_F(HandlersTest, VerifyChecksThePasswordOnly) {
    configure();
    const StoredConfig before = config();
    expectSuccess(handle(withPassword(CommandAction::verify)));
    // The password is compared as given; trimming the space at its end would wrongly accept it.
    expectFailure(handle(withPassword(CommandAction::verify, "correct horse ")), "Incorrect password.");
    EXPECT_EQ(config(), before);
    EXPECT_EQ(failedAttempts(), 1u);
}

TEST_F(HandlersTest, UpdateReplacesOnlyTheFieldsItCarries) {
    configure();
    editConfig([](StoredConfig& config) {
        config.blocklist = {"keep.example"};
        config.breaks = {window("10:00", "10:15")};
        config.focusName = "Deep";
        config.appBlocklist = {app("Game")};
    });
    const StoredConfig before = config();

    CommandEnvelope update = withPassword(CommandAction::update);
    update.autoAddWWW = false;
    expectSuccess(handle(update));
    StoredConfig expected = before;
    expected.autoAddWWW = false;
    EXPECT_EQ(config(), expected);
    EXPECT_EQ(commandLines(),
              std::vector<std::string>{"configuration updated: 1 sites, 1 apps, 1 break windows, 0 rules"});
    EXPECT_FALSE(StoredConfig::load(root.paths().configFile()).autoAddWWW);

    // An empty text clears the focus name; empty lists empty their parts.
    update = withPassword(CommandAction::update);
    update.focusName = "";
    update.blocklist = std::vector<std::string>{};
    update.appBlocklist = std::vector<BlockedApp>{app("vantry"), app(" Chat ")};
    expectSuccess(
        handle(update),
        "Not taken: a protected application cannot be blocked (you would lose a way to work or to undo "
        "the block): vantry.");
    EXPECT_FALSE(config().focusName.has_value());
    EXPECT_TRUE(config().blocklist.empty());
    ASSERT_EQ(config().appBlocklist.size(), 1u);
    EXPECT_EQ(config().appBlocklist[0].name, "Chat");
    EXPECT_EQ(config().breaks, before.breaks);
    EXPECT_TRUE(logs.contains("refusing to block protected application vantry"));

    // The allow list is replaced only when carried, and needs the password like every update.
    update = withPassword(CommandAction::update);
    update.allowlist = std::vector<std::string>{"Course.example", "course.example", "docs.example"};
    expectSuccess(handle(update));
    EXPECT_EQ(config().allowlist, (std::vector<std::string>{"course.example", "docs.example"}));
    update = withPassword(CommandAction::update, "wrong password");
    update.allowlist = std::vector<std::string>{"everything.example"};
    EXPECT_FALSE(handle(update).ok);
    EXPECT_EQ(config().allowlist, (std::vector<std::string>{"course.example", "docs.example"}));
    update = withPassword(CommandAction::update);
    update.focusName = "Exam";
    expectSuccess(handle(update));
    EXPECT_EQ(config().allowlist.size(), 2u);
    update = withPassword(CommandAction::update);
    update.allowlist = std::vector<std::string>{};
    expectSuccess(handle(update));
    EXPECT_TRUE(config().allowlist.empty());
}

TEST_F(HandlersTest, UpdateClearsOverridesOnlyWhenTheWindowsChange) {
    configure();
    editConfig([](StoredConfig& config) { config.breaks = {window("10:00", "10:15")}; });
    // An override belongs to a window through this id, not through the window's times.
    const Uuid windowID = config().breaks[0].id;
    OverrideSheet sheet;
    sheet.addDelay(10, windowID, "2025-03-04");
    // The sheet is written to disk and loaded from there, so the store holds the override as it
    // would after a restart.
    sheet.write(root.paths().overridesFile());
    parts.store.load();

    CommandEnvelope same = withPassword(CommandAction::update);
    // Sending the stored windows back keeps their ids, so the schedule counts as unchanged and the
    // override stays.
    same.breaks = config().breaks;
    expectSuccess(handle(same));
    EXPECT_EQ(overrides().overrides.size(), 1u);

    // The same times under a new id are a different window.
    CommandEnvelope renewed = withPassword(CommandAction::update);
    // The old override would refer to an id that no window has any more.
    renewed.breaks = std::vector<BreakWindow>{window("10:00", "10:15")};
    logs.clear();
    expectSuccess(handle(renewed));
    EXPECT_TRUE(overrides().overrides.empty());
    // The file has to be emptied too, or the next load would bring the override back.
    EXPECT_TRUE(OverrideSheet::load(root.paths().overridesFile()).overrides.empty());
    EXPECT_EQ(commandLines(),
              (std::vector<std::string>{"schedule changed \u2014 cleared pending break postponements",
                                        "configuration updated: 0 sites, 0 apps, 1 break windows, 0 rules"}));

    // An empty list removes every window; without overrides nothing more is logged.
    CommandEnvelope none = withPassword(CommandAction::update);
    none.breaks = std::vector<BreakWindow>{};
    logs.clear();
    expectSuccess(handle(none));
    EXPECT_TRUE(config().breaks.empty());
    EXPECT_EQ(commandLines(),
              std::vector<std::string>{"configuration updated: 0 sites, 0 apps, 0 break windows, 0 rules"});
}

// state.json tells when the phase ends, so a new schedule is written there at once.
TEST_F(HandlersTest, UpdateMakesTheHeartbeatDueOnlyForANewSchedule) {
    configure();
    struct Case {
        const char* name;
        std::function<void(CommandEnvelope&)> change;
        bool heartbeat;
    };
    const std::vector<Case> cases = {
        {"new windows", [](CommandEnvelope& update) { update.breaks = {{window("12:00", "12:30")}}; }, true},
        {"the same windows", [this](CommandEnvelope& update) { update.breaks = config().breaks; }, false},
        {"only the sites", [](CommandEnvelope& update) { update.blocklist = {{"news.example"}}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandEnvelope update = withPassword(CommandAction::update);
        c.change(update);
        due = {};
        expectSuccess(handle(update));
        EXPECT_EQ(due.heartbeat, c.heartbeat);
    }
}

TEST_F(HandlersTest, UpdateWithANewPassword) {
    configure();
    // A copy, because the record in the store is replaced further down and the comparisons need
    // the first one.
    const PasswordRecord old = *config().password;

    CommandEnvelope tooShort = withPassword(CommandAction::update);
    // The new password is checked before anything is stored, so the blocklist sent along with it
    // is not taken over either.
    tooShort.newPassword = "sixsix";
    tooShort.blocklist = std::vector<std::string>{"changed.example"};
    expectFailure(handle(tooShort), "The new password must be at least 8 characters long.");
    EXPECT_EQ(config().password, old);
    EXPECT_TRUE(config().blocklist.empty());

    CommandEnvelope empty = withPassword(CommandAction::update);
    // An empty new password means that the old one stays; it is not refused as too short.
    empty.newPassword = "";
    expectSuccess(handle(empty));
    EXPECT_EQ(config().password, old);

    CommandEnvelope replaced = withPassword(CommandAction::update);
    replaced.newPassword = "a new passphrase";
    expectSuccess(handle(replaced));
    ASSERT_TRUE(config().password.has_value());
    // The replacement is made with the full iteration count, not with the 1000 of the record it
    // replaces.
    EXPECT_EQ(config().password->iterations, 210000);
    EXPECT_TRUE(PasswordHasher::verify("a new passphrase", *config().password));
    EXPECT_FALSE(PasswordHasher::verify(password, *config().password));

    expectFailure(handle(withPassword(CommandAction::update, "wrong")), "Incorrect password.");
}

TEST_F(HandlersTest, AddBlockedOnlyAddsAndNeedsNoPassword) {
    CommandEnvelope add = envelope(CommandAction::addBlocked);
    add.blocklist = std::vector<std::string>{"new.example"};
    expectFailure(handle(add), "Vantry is not configured yet \u2014 run Setup first.");

    configure();
    editConfig([](StoredConfig& config) {
        config.blocklist = {"zeta.example", "alpha.example"};
        config.appBlocklist = {app("Game")};
    });

    CommandEnvelope nothing = envelope(CommandAction::addBlocked);
    nothing.blocklist = std::vector<std::string>{"ALPHA.Example"};
    nothing.appBlocklist = std::vector<BlockedApp>{app("Vantry")};
    due = {};
    const std::string stored = TempRoot::read(root.paths().configFile());
    expectSuccess(
        handle(nothing),
        "Nothing new to block. Not taken: a protected application cannot be blocked (you would lose a "
        "way to work or to undo the block): Vantry.");
    EXPECT_EQ(TempRoot::read(root.paths().configFile()), stored);
    EXPECT_FALSE(due.heartbeat);
    EXPECT_TRUE(logs.lines().empty());  // a protected application is skipped silently here

    CommandEnvelope some = envelope(CommandAction::addBlocked);
    some.blocklist = std::vector<std::string>{"https://beta.example/page", "zeta.example"};
    some.appBlocklist = std::vector<BlockedApp>{app("game"), app("Chat")};
    expectSuccess(handle(some), "Added 1 site and 1 app.");
    EXPECT_EQ(config().blocklist,
              (std::vector<std::string>{"zeta.example", "alpha.example", "beta.example"}));
    ASSERT_EQ(config().appBlocklist.size(), 2u);
    EXPECT_EQ(config().appBlocklist[1].name, "Chat");
    EXPECT_TRUE(due.heartbeat);
    EXPECT_EQ(commandLines(), std::vector<std::string>{"added to the blocklists: 1 site(s), 1 app(s)"});
    EXPECT_EQ(StoredConfig::load(root.paths().configFile()).blocklist, config().blocklist);
    daemon.tick();
    EXPECT_TRUE(hostsBlock("beta.example"));
    EXPECT_TRUE(failedAttempts() == 0);
}

// A command none of whose names could be taken did nothing it was asked for: it is refused with
// every reason, and changes nothing.
TEST_F(HandlersTest, ACommandWhoseEveryNameIsRefusedIsRefused) {
    configure();
    editConfig([](StoredConfig& config) {
        config.blocklist = {"kept.example"};
        config.allowlist = {"docs.example"};
    });
    const std::string label300(300, 'a');
    struct Case {
        std::string label;
        CommandEnvelope command;
        std::string error;
    };
    const auto adding = [](std::vector<std::string> sites, std::vector<BlockedApp> apps = {}) {
        CommandEnvelope add = envelope(CommandAction::addBlocked);
        add.blocklist = std::move(sites);
        add.appBlocklist = std::move(apps);
        return add;
    };
    const auto allowing = [](std::vector<std::string> sites) {
        CommandEnvelope update = withPassword(CommandAction::update);
        update.allowlist = std::move(sites);
        return update;
    };
    const std::vector<Case> cases{
        {"one wildcard", adding({"*.tiktok.com"}),
         "Not a host name (a site's sub-domains come with it: give the site itself): *.tiktok.com."},
        {"a 300-character label", adding({label300 + ".example"}),
         "A name longer than DNS allows cannot be blocked: " + label300 + ".example."},
        {"addresses, a top-level domain, this machine and a protected application",
         adding({"127.0.0.1", "::1", "com", "localhost", "a/b.example"}, {app("bash")}),
         "Nothing was taken: an IP address cannot be blocked: 127.0.0.1; an IP address cannot be blocked: "
         "::1; "
         "a top-level domain cannot be blocked: com; this machine's own name cannot be blocked: localhost; "
         "not a host name: a/b.example; a protected application cannot be blocked (you would lose a way to "
         "work or to undo the block): bash."},
        {"an allow list of nothing allowable", allowing({"com", "", "*", "localhost"}),
         "Nothing was taken: a top-level domain cannot be allowed: com; not a host name: \"\"; not a host "
         "name: *; this machine's own name cannot be allowed: localhost."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const StoredConfig before = config();
        const CommandResponse answer = handle(c.command);
        expectFailure(answer, c.error);
        EXPECT_FALSE(answer.refused.empty());
        EXPECT_EQ(config(), before);
    }

    // An international name is blocked in its ASCII form; the dropped one is named beside it.
    expectSuccess(handle(adding({"b\u00fccher.example", ".."})),
                  "Added 1 site and 0 apps. Not taken: not a host name: ...");
    EXPECT_EQ(config().blocklist, (std::vector<std::string>{"kept.example", "xn--bcher-kva.example"}));
}

// Taking something off the lists loosens the block: the password, and only what is listed.
TEST_F(HandlersTest, RemoveBlockedTakesOffWhatIsListedWithThePassword) {
    configure();
    editConfig([](StoredConfig& config) {
        config.blocklist = {"news.example", "video.example", "xn--bcher-kva.example"};
        config.appBlocklist = {app("Steam"), app("Chat")};
    });
    const auto removing = [](std::vector<std::string> sites, std::vector<BlockedApp> apps,
                             std::optional<std::string> given = password) {
        CommandEnvelope remove = withPassword(CommandAction::removeBlocked, std::move(given));
        remove.blocklist = std::move(sites);
        remove.appBlocklist = std::move(apps);
        return remove;
    };
    expectFailure(handle(removing({"news.example"}, {}, "wrong password")), "Incorrect password.");
    expectFailure(handle(removing({"other.example"}, {})), "Not in the blocklist: other.example.");
    EXPECT_EQ(config().blocklist.size(), 3u);

    due = {};
    expectSuccess(handle(removing({"NEWS.example", "b\u00fccher.example", "other.example"}, {app("steam")})),
                  "Removed 2 sites and 1 app. Not taken: not in the blocklist: other.example.");
    EXPECT_EQ(config().blocklist, std::vector<std::string>{"video.example"});
    EXPECT_EQ(namesOf(config().appBlocklist), std::vector<std::string>{"Chat"});
    EXPECT_TRUE(due.heartbeat);
    EXPECT_EQ(StoredConfig::load(root.paths().configFile()).blocklist, config().blocklist);
    EXPECT_EQ(commandLines(), std::vector<std::string>{"removed from the blocklists: 2 site(s), 1 app(s)"});
}

// A rule added or switched on only tightens the block: no password. Anything else about a held
// rule goes through the password's update.
TEST_F(HandlersTest, AddRulesAddsAndSwitchesOnWithoutThePassword) {
    configure();
    BlockRule evening;
    evening.name = "Evening";
    evening.enabled = false;
    evening.timing = RuleTiming::always();
    evening.websites = {"games.example"};
    editConfig([&](StoredConfig& config) { config.rules = {evening}; });

    BlockRule news;
    news.name = " News ";
    news.timing = RuleTiming::duringBreaks();
    news.websites = {"News.example", "com"};
    BlockRule on = evening;
    on.enabled = true;
    CommandEnvelope add = envelope(CommandAction::addRules);
    add.rules = std::vector<BlockRule>{news, on};
    due = {};
    const CommandResponse answer = handle(add);
    expectSuccess(answer,
                  "Added 1 rule, switched on 1 rule. Not taken: a top-level domain cannot be blocked: com.");
    EXPECT_EQ(answer.refused, std::vector<std::string>{"a top-level domain cannot be blocked: com"});
    ASSERT_EQ(config().rules.size(), 2u);
    EXPECT_TRUE(config().rules[0].enabled);
    EXPECT_EQ(config().rules[1].name, "News");
    EXPECT_EQ(config().rules[1].websites, std::vector<std::string>{"news.example"});
    EXPECT_TRUE(due.heartbeat);
    EXPECT_EQ(StoredConfig::load(root.paths().configFile()).rules, config().rules);

    expectSuccess(handle(add), "Nothing to change. Not taken: a top-level domain cannot be blocked: com.");
    struct Case {
        std::string label;
        BlockRule rule;
    };
    BlockRule off = config().rules[0];
    off.enabled = false;
    BlockRule wider = config().rules[0];
    wider.websites.push_back("more.example");
    for (const Case& c : std::vector<Case>{{"switched off", off}, {"changed", wider}}) {
        SCOPED_TRACE(c.label);
        CommandEnvelope change = envelope(CommandAction::addRules);
        change.rules = std::vector<BlockRule>{c.rule};
        expectFailure(handle(change),
                      "Changing or switching off the rule \u201cEvening\u201d loosens the block: it "
                      "needs the password (an update).");
    }
    EXPECT_TRUE(config().rules[0].enabled);
}

// A setup of nothing but refused names sets nothing up, and the token stays for another try.
TEST_F(HandlersTest, SetupOfOnlyRefusedNamesIsRefused) {
    const std::string token = issueToken();
    CommandEnvelope setup = setupEnvelope(token, "correct horse");
    setup.blocklist = std::vector<std::string>{"com"};
    expectFailure(handle(setup), "A top-level domain cannot be blocked: com.");
    EXPECT_FALSE(config().isConfigured());
    EXPECT_EQ(setupToken(), token);
}

// Consecutive additions handled together are stored as one change, and each is
// answered for its own sites, a site an earlier one of the run added counting as
// listed; another command between them ends the run, and is handled in its place.
// Where the change cannot be stored, each is refused on its own.
TEST_F(HandlersTest, ARunOfAdditionsIsStoredOnceAndAnsweredEach) {
    configure();
    const auto adding = [](std::string id, std::vector<std::string> sites) {
        CommandEnvelope add = envelope(CommandAction::addBlocked, std::move(id));
        add.blocklist = std::move(sites);
        return add;
    };
    const std::vector<CommandEnvelope> commands = {
        adding("one", {"a.example", "b.example"}), adding("two", {"b.example"}),
        adding("three", {"c.example", "not a site"}), envelope(CommandAction::ping, "ping"),
        adding("four", {"d.example"})};
    const uint64_t revision = parts.store.configRevision();
    due = {};
    const std::vector<std::optional<CommandResponse>> answers = parts.handlers.handleAll(commands, due);
    ASSERT_EQ(answers.size(), commands.size());
    expectSuccess(*answers[0], "Added 2 sites and 0 apps.", "one");
    expectSuccess(*answers[1], "Nothing new to block.", "two");
    expectSuccess(*answers[2], "Added 1 site and 0 apps. Not taken: not a host name: not a site.", "three");
    expectSuccess(*answers[3], "configured", "ping");
    expectSuccess(*answers[4], "Added 1 site and 0 apps.", "four");
    EXPECT_EQ(parts.store.configRevision(), revision + 2);  // the run of three, then the one after the ping
    EXPECT_EQ(StoredConfig::load(root.paths().configFile()).blocklist,
              (std::vector<std::string>{"a.example", "b.example", "c.example", "d.example"}));
    EXPECT_TRUE(due.heartbeat);

    std::filesystem::rename(root.paths().supportDir(), root.path() / "moved");
    root.write(root.paths().supportDir(), "a file where the directory was");
    const std::vector<CommandEnvelope> unsaved = {adding("five", {"e.example"}),
                                                  adding("six", {"a.example"})};
    const std::vector<std::optional<CommandResponse>> refused = parts.handlers.handleAll(unsaved, due);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_FALSE(refused[0]->ok);
    EXPECT_NE(refused[0]->error.value_or("").find("could not be saved"), std::string::npos);
    expectSuccess(*refused[1], "Nothing new to block.", "six");
    EXPECT_EQ(config().blocklist.size(), 4u);
}

TEST_F(HandlersTest, DeleteStatisticsNeedsNothing) {
    // The daemon is not configured here, so the command works before setup and without a password.
    // The file goes, but its directory stays.
    const auto statsFile = root.write(root.paths().statsDir() / "daemon-2025-03-01.json", "{}");
    expectSuccess(handle(envelope(CommandAction::deleteStatistics)), "Statistics deleted.");
    EXPECT_FALSE(exists(statsFile));
    EXPECT_TRUE(exists(root.paths().statsDir()));
}

TEST_F(HandlersTest, UninstallAuthorisation) {
    const std::string token = issueToken();
    const std::string notFromApp =
        "Uninstalling must be started from the Vantry app in the logged-in user session.";
    struct Case {
        const char* name;
        // Puts the daemon into the configuration the case starts from.
        std::function<void()> state;
        std::optional<std::string> setupToken;
        std::optional<std::string> password;
        std::optional<bool> purge;
        std::optional<std::string> error;
        std::vector<std::string> log;
    };
    const std::string keepLine = "uninstall requested \u2014 removing Vantry after this response";
    const std::string purgeLine =
        "uninstall requested (purging the configuration) \u2014 removing Vantry after this response";
    const auto unconfigured = [&] { DaemonHarness::configure(StoredConfig::empty()); };
    // The flag says configured, but there is no record to check a password against. Neither the
    // setup token nor the password then allows removal, and the answer names the file to look at.
    const auto recordless = [&] {
        StoredConfig config = StoredConfig::empty();
        config.passwordConfigured = true;
        DaemonHarness::configure(std::move(config));
    };
    const auto configured = [&] { configure(); };
    // Before setup the token decides, and a password does not make up for a wrong one. Once
    // configured the password decides, and no token is needed. An accepted uninstall does not use
    // up the token, so the first three cases share one.
    const std::vector<Case> cases = {
        {"before setup, right token",
         unconfigured,
         token,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {keepLine}},
        {"before setup, purging", unconfigured, token, std::nullopt, true, std::nullopt, {purgeLine}},
        {"before setup, explicit no purge",
         unconfigured,
         token,
         std::nullopt,
         false,
         std::nullopt,
         {keepLine}},
        {"before setup, wrong token",
         unconfigured,
         std::string(64, '0'),
         password,
         true,
         notFromApp,
         {"uninstall refused: not configured and no valid setup token"}},
        {"configured without the record",
         recordless,
         token,
         password,
         true,
         "The password record is unavailable; uninstalling is refused. Check " +
             root.paths().secretFile().string() + ".",
         {}},
        {"configured, wrong password", configured, token, "nope", true, "Incorrect password.", {}},
        {"configured, right password", configured, std::nullopt, password, true, std::nullopt, {purgeLine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.state();
        // The due work carries over from case to case, so a refusal is compared with the value
        // before it and not with an empty one. The third case leaves false, for example, and the
        // fourth asks to purge but is refused, so false has to remain.
        const std::optional<bool> before = due.uninstall;
        logs.clear();
        CommandEnvelope uninstall = envelope(CommandAction::uninstall);
        uninstall.setupToken = c.setupToken;
        uninstall.password = c.password;
        uninstall.purge = c.purge;
        const CommandResponse response = handle(uninstall);
        if (c.error) {
            expectFailure(response, *c.error);
            EXPECT_EQ(due.uninstall, before);
        } else {
            expectSuccess(response, "Vantry is being removed.");
            // The handler removes nothing itself. It leaves the request as due work, whose value
            // says whether to purge; a purge left out counts as false.
            EXPECT_EQ(due.uninstall, c.purge.value_or(false));
        }
        EXPECT_EQ(commandLines(), c.log);
    }
}

// A change that cannot be stored is refused and not put in force: an answer of
// "done" would otherwise be forgotten at the next restart.
TEST_F(HandlersTest, ChangesThatCannotBeStoredAreRefusedAndNotEnforced) {
    configure();
    daemon.tick();
    // With a plain file in place of the directory no file can be created beneath it. This holds
    // for root too, whom a missing write permission would not stop.
    std::filesystem::rename(root.paths().supportDir(), root.path() / "moved");
    root.write(root.paths().supportDir(), "a file where the directory was");
    CommandEnvelope add = envelope(CommandAction::addBlocked);
    add.blocklist = std::vector<std::string>{"unsaved.example"};
    const CommandResponse response = handle(add);
    EXPECT_FALSE(response.ok);
    EXPECT_NE(response.error.value_or("").find("could not be saved"), std::string::npos);
    // The site must not stay in memory either, or the tick below would enforce a change that was
    // reported as failed.
    EXPECT_TRUE(config().blocklist.empty());
    daemon.tick();
    EXPECT_FALSE(hostsBlock("unsaved.example"));
}

}  // namespace
}  // namespace vantry
