// The configuration commands through Daemon::handle: who may run them, what
// they store, their answers and log lines.

#include "command_fixture.hpp"
#include "core/stored_config.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

BlockedApp app(std::string name, std::optional<std::string> bundlePath = std::nullopt) {
    BlockedApp result;
    result.name = std::move(name);
    result.bundlePath = std::move(bundlePath);
    return result;
}

BreakWindow window(std::string start, std::string end) {
    BreakWindow result;
    result.start = std::move(start);
    result.end = std::move(end);
    return result;
}

struct HandlersTest : CommandFixture {
    static constexpr const char* setupRefusal =
        "Setup must be started from the Vantry app in the logged-in user session.";

    std::string issueToken() {
        fakes.consoleUser->uid = consoleUID;
        daemon.ensureSetupToken();
        EXPECT_TRUE(daemon.setupToken.has_value());
        logs.clear();
        return daemon.setupToken.value_or("");
    }

    CommandEnvelope setupEnvelope(std::optional<std::string> token, std::optional<std::string> newPassword) {
        CommandEnvelope setup = envelope(CommandAction::setup);
        setup.setupToken = std::move(token);
        setup.newPassword = std::move(newPassword);
        return setup;
    }
};

TEST_F(HandlersTest, PingTellsWhetherConfigured) {
    expectSuccess(daemon.handle(envelope(CommandAction::ping)), "unconfigured");
    daemon.config.passwordConfigured = true;
    expectSuccess(daemon.handle(envelope(CommandAction::ping)), "configured");
}

TEST_F(HandlersTest, SetupNeedsTheExactTokenAndALongEnoughPassword) {
    const std::string token = issueToken();
    std::string oneOff = token;
    oneOff.back() = oneOff.back() == 'a' ? 'b' : 'a';
    struct Case {
        const char* name;
        std::optional<std::string> token;
        std::optional<std::string> newPassword;
        const char* error;
        bool logsRefusal;
    };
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
        expectFailure(daemon.handle(setupEnvelope(c.token, c.newPassword)), c.error);
        EXPECT_EQ(commandLines(),
                  c.logsRefusal ? std::vector<std::string>{"setup refused: missing or wrong setup token"}
                                : std::vector<std::string>{});
        EXPECT_FALSE(daemon.config.isConfigured());
        EXPECT_EQ(daemon.setupToken, token);  // still valid for another try
    }
    EXPECT_TRUE(daemon.failedAttempts.empty());
}

TEST_F(HandlersTest, SetupCleansWhatItStoresAndEndsTheToken) {
    const std::string token = issueToken();
    CommandEnvelope setup = setupEnvelope(token, "correct horse");
    setup.blocklist = std::vector<std::string>{"news.example", "NEWS.example", "not a domain", "a.example"};
    setup.breaks = std::vector<BreakWindow>{window("12:00", "12:30"), window("25:00", "26:00")};
    setup.focusName = "  " + std::string(50, 'f') + "\t";
    setup.appBlocklist = std::vector<BlockedApp>{app("  Game "), app("Finder"), app("game")};
    BlockRule rule;
    rule.name = std::string(70, 'r');
    rule.websites = {"Rule.example"};
    setup.rules = std::vector<BlockRule>{rule};

    expectSuccess(daemon.handle(setup));

    const StoredConfig& config = daemon.config;
    ASSERT_TRUE(config.password.has_value());
    EXPECT_EQ(config.password->iterations, 210000);
    EXPECT_TRUE(PasswordHasher::verify("correct horse", *config.password));
    EXPECT_EQ(config.version, 2);
    EXPECT_EQ(config.blocklist, (std::vector<std::string>{"a.example", "news.example"}));
    ASSERT_EQ(config.breaks.size(), 1u);
    EXPECT_EQ(config.breaks[0], setup.breaks->at(0));
    EXPECT_TRUE(config.autoAddWWW);
    EXPECT_EQ(config.focusName, std::string(40, 'f'));
    ASSERT_EQ(config.appBlocklist.size(), 1u);
    EXPECT_EQ(config.appBlocklist[0].name, "Game");
    ASSERT_EQ(config.rules.size(), 1u);
    EXPECT_EQ(config.rules[0].name, std::string(60, 'r'));
    EXPECT_EQ(config.rules[0].websites, std::vector<std::string>{"rule.example"});

    EXPECT_EQ(commandLines(),
              (std::vector<std::string>{"refusing to block protected application Finder",
                                        "initial setup completed: 2 sites, 1 break windows"}));
    EXPECT_FALSE(daemon.setupToken.has_value());
    EXPECT_FALSE(exists(root.paths().setupTokenFile()));
    // Stored at once, the password record apart from the public configuration.
    const StoredConfig written = StoredConfig::load(root.paths().configFile());
    EXPECT_FALSE(written.password.has_value());
    EXPECT_TRUE(written.passwordConfigured);
    EXPECT_EQ(written.blocklist, config.blocklist);
    EXPECT_TRUE(exists(root.paths().secretFile()));
    // And enforced at once.
    EXPECT_TRUE(hostsBlock("news.example"));

    // A second setup is refused, even with a token.
    daemon.setupToken = std::string(64, 'c');
    expectFailure(daemon.handle(setupEnvelope(std::string(64, 'c'), "another password")),
                  "Vantry is already configured. Open Settings and use your password.");
}

TEST_F(HandlersTest, SetupKeepsAnExplicitFalseAndDropsABlankFocusName) {
    CommandEnvelope setup = setupEnvelope(issueToken(), "12345678");
    setup.autoAddWWW = false;
    setup.focusName = " \t ";
    expectSuccess(daemon.handle(setup));
    EXPECT_FALSE(daemon.config.autoAddWWW);
    EXPECT_FALSE(daemon.config.focusName.has_value());
    EXPECT_TRUE(daemon.config.blocklist.empty() && daemon.config.breaks.empty() &&
                daemon.config.rules.empty());
}

TEST_F(HandlersTest, PasswordCommandsNeedAPasswordRecordFirst) {
    for (const CommandAction action : {CommandAction::verify, CommandAction::update, CommandAction::pause}) {
        SCOPED_TRACE(std::string(rawValue(action)));
        daemon.config.passwordConfigured = true;  // configured, but secret.json could not be read
        expectFailure(daemon.handle(withPassword(action)),
                      "Vantry is not configured yet \u2014 run Setup first.");
    }
    EXPECT_TRUE(daemon.failedAttempts.empty());
    EXPECT_TRUE(fakes.clock->sleeps.empty());
}

TEST_F(HandlersTest, VerifyChecksThePasswordOnly) {
    configure();
    const StoredConfig before = daemon.config;
    expectSuccess(daemon.handle(withPassword(CommandAction::verify)));
    expectFailure(daemon.handle(withPassword(CommandAction::verify, "correct horse ")),
                  "Incorrect password.");
    EXPECT_EQ(daemon.config, before);
    EXPECT_EQ(daemon.failedAttempts.size(), 1u);
}

TEST_F(HandlersTest, UpdateReplacesOnlyTheFieldsItCarries) {
    configure();
    daemon.config.blocklist = {"keep.example"};
    daemon.config.breaks = {window("10:00", "10:15")};
    daemon.config.focusName = "Deep";
    daemon.config.appBlocklist = {app("Game")};
    const StoredConfig before = daemon.config;

    CommandEnvelope update = withPassword(CommandAction::update);
    update.autoAddWWW = false;
    expectSuccess(daemon.handle(update));
    StoredConfig expected = before;
    expected.autoAddWWW = false;
    EXPECT_EQ(daemon.config, expected);
    EXPECT_EQ(commandLines(),
              std::vector<std::string>{"configuration updated: 1 sites, 1 apps, 1 break windows, 0 rules"});
    EXPECT_FALSE(StoredConfig::load(root.paths().configFile()).autoAddWWW);

    // An empty text clears the focus name; empty lists empty their parts.
    update = withPassword(CommandAction::update);
    update.focusName = "";
    update.blocklist = std::vector<std::string>{};
    update.appBlocklist = std::vector<BlockedApp>{app("Terminal"), app(" Chat ")};
    expectSuccess(daemon.handle(update));
    EXPECT_FALSE(daemon.config.focusName.has_value());
    EXPECT_TRUE(daemon.config.blocklist.empty());
    ASSERT_EQ(daemon.config.appBlocklist.size(), 1u);
    EXPECT_EQ(daemon.config.appBlocklist[0].name, "Chat");
    EXPECT_EQ(daemon.config.breaks, before.breaks);
    EXPECT_TRUE(logs.contains("refusing to block protected application Terminal"));
}

TEST_F(HandlersTest, UpdateClearsOverridesOnlyWhenTheWindowsChange) {
    configure();
    daemon.config.breaks = {window("10:00", "10:15")};
    const Uuid windowID = daemon.config.breaks[0].id;
    daemon.overrides.addDelay(10, windowID, "2025-03-04");

    CommandEnvelope same = withPassword(CommandAction::update);
    same.breaks = daemon.config.breaks;
    expectSuccess(daemon.handle(same));
    EXPECT_EQ(daemon.overrides.overrides.size(), 1u);

    // The same times under a new id are a different window.
    CommandEnvelope renewed = withPassword(CommandAction::update);
    renewed.breaks = std::vector<BreakWindow>{window("10:00", "10:15")};
    logs.clear();
    expectSuccess(daemon.handle(renewed));
    EXPECT_TRUE(daemon.overrides.overrides.empty());
    EXPECT_TRUE(OverrideSheet::load(root.paths().overridesFile()).overrides.empty());
    EXPECT_EQ(commandLines(),
              (std::vector<std::string>{"schedule changed \u2014 cleared pending break postponements",
                                        "configuration updated: 0 sites, 0 apps, 1 break windows, 0 rules"}));

    // An empty list removes every window; without overrides nothing more is logged.
    CommandEnvelope none = withPassword(CommandAction::update);
    none.breaks = std::vector<BreakWindow>{};
    logs.clear();
    expectSuccess(daemon.handle(none));
    EXPECT_TRUE(daemon.config.breaks.empty());
    EXPECT_EQ(commandLines(),
              std::vector<std::string>{"configuration updated: 0 sites, 0 apps, 0 break windows, 0 rules"});
}

TEST_F(HandlersTest, UpdateWithANewPassword) {
    configure();
    const PasswordRecord old = *daemon.config.password;

    CommandEnvelope tooShort = withPassword(CommandAction::update);
    tooShort.newPassword = "sixsix";
    tooShort.blocklist = std::vector<std::string>{"changed.example"};
    expectFailure(daemon.handle(tooShort), "The new password must be at least 8 characters long.");
    EXPECT_EQ(daemon.config.password, old);
    EXPECT_TRUE(daemon.config.blocklist.empty());

    CommandEnvelope empty = withPassword(CommandAction::update);
    empty.newPassword = "";
    expectSuccess(daemon.handle(empty));
    EXPECT_EQ(daemon.config.password, old);

    CommandEnvelope replaced = withPassword(CommandAction::update);
    replaced.newPassword = "a new passphrase";
    expectSuccess(daemon.handle(replaced));
    ASSERT_TRUE(daemon.config.password.has_value());
    EXPECT_EQ(daemon.config.password->iterations, 210000);
    EXPECT_TRUE(PasswordHasher::verify("a new passphrase", *daemon.config.password));
    EXPECT_FALSE(PasswordHasher::verify(password, *daemon.config.password));

    expectFailure(daemon.handle(withPassword(CommandAction::update, "wrong")), "Incorrect password.");
}

TEST_F(HandlersTest, AddBlockedOnlyAddsAndNeedsNoPassword) {
    CommandEnvelope add = envelope(CommandAction::addBlocked);
    add.blocklist = std::vector<std::string>{"new.example"};
    expectFailure(daemon.handle(add), "Vantry is not configured yet \u2014 run Setup first.");

    configure();
    daemon.config.blocklist = {"zeta.example", "alpha.example"};
    daemon.config.appBlocklist = {app("Game")};

    CommandEnvelope nothing = envelope(CommandAction::addBlocked);
    nothing.blocklist = std::vector<std::string>{"ALPHA.Example"};
    nothing.appBlocklist = std::vector<BlockedApp>{app("Finder")};
    daemon.ticksSinceHeartbeat = 0;
    expectSuccess(daemon.handle(nothing), "Nothing new to block.");
    EXPECT_FALSE(exists(root.paths().configFile()));
    EXPECT_EQ(daemon.ticksSinceHeartbeat, 0);
    EXPECT_TRUE(logs.lines().empty());  // a protected application is skipped silently here

    CommandEnvelope some = envelope(CommandAction::addBlocked);
    some.blocklist = std::vector<std::string>{"https://beta.example/page", "zeta.example"};
    some.appBlocklist = std::vector<BlockedApp>{app("game"), app("Chat")};
    expectSuccess(daemon.handle(some), "Added 1 site(s) and 1 app(s).");
    EXPECT_EQ(daemon.config.blocklist,
              (std::vector<std::string>{"zeta.example", "alpha.example", "beta.example"}));
    ASSERT_EQ(daemon.config.appBlocklist.size(), 2u);
    EXPECT_EQ(daemon.config.appBlocklist[1].name, "Chat");
    EXPECT_EQ(daemon.ticksSinceHeartbeat, Daemon::dueAtOnce);
    EXPECT_EQ(commandLines(), std::vector<std::string>{"added to the blocklists: 1 site(s), 1 app(s)"});
    EXPECT_EQ(StoredConfig::load(root.paths().configFile()).blocklist, daemon.config.blocklist);
    EXPECT_TRUE(hostsBlock("beta.example"));
    EXPECT_TRUE(daemon.failedAttempts.empty());
}

TEST_F(HandlersTest, DeleteStatisticsNeedsNothing) {
    const auto statsFile = root.write(root.paths().statsDir() / "daemon-2025-03-01.json", "{}");
    expectSuccess(daemon.handle(envelope(CommandAction::deleteStatistics)), "Statistics deleted.");
    EXPECT_FALSE(exists(statsFile));
    EXPECT_TRUE(exists(root.paths().statsDir()));
}

TEST_F(HandlersTest, UninstallAuthorisation) {
    const std::string token = issueToken();
    const std::string notFromApp =
        "Uninstalling must be started from the Vantry app in the logged-in user session.";
    struct Case {
        const char* name;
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
    const auto unconfigured = [&] { daemon.config = StoredConfig::empty(); };
    const auto recordless = [&] {
        daemon.config = StoredConfig::empty();
        daemon.config.passwordConfigured = true;
    };
    const auto configured = [&] { configure(); };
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
        daemon.pendingUninstall.reset();
        logs.clear();
        CommandEnvelope uninstall = envelope(CommandAction::uninstall);
        uninstall.setupToken = c.setupToken;
        uninstall.password = c.password;
        uninstall.purge = c.purge;
        const CommandResponse response = daemon.handle(uninstall);
        if (c.error) {
            expectFailure(response, *c.error);
            EXPECT_FALSE(daemon.pendingUninstall.has_value());
        } else {
            expectSuccess(response, "Vantry is being removed.");
            EXPECT_EQ(daemon.pendingUninstall, c.purge.value_or(false));
        }
        EXPECT_EQ(commandLines(), c.log);
    }
}

}  // namespace
}  // namespace vantry
