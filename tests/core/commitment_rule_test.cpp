#include "core/commitment_rule.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/pending_request.hpp"

namespace vantry {
namespace {

using CommitmentRule::InForce;
using CommitmentRule::Ruling;

const Calendar newYork = Calendar::named("America/New_York");
// 09:00 in New York on a Tuesday.
const Moment now = newYork.moment(2025, 3, 4, 9, 0);

Moment at(int hour, int minute) { return newYork.moment(2025, 3, 4, hour, minute); }

BreakWindow window(std::string start, std::string end, std::optional<std::vector<int64_t>> days = {}) {
    BreakWindow result;
    result.start = std::move(start);
    result.end = std::move(end);
    result.days = std::move(days);
    return result;
}

BlockedApp app(std::string name) {
    BlockedApp result;
    result.name = std::move(name);
    return result;
}

StoredConfig configured() {
    StoredConfig config = StoredConfig::empty();
    config.passwordConfigured = true;
    config.blocklist = {"news.example", "video.example"};
    config.appBlocklist = {app("Game")};
    config.breaks = {window("12:00", "13:00", std::vector<int64_t>{2, 3, 4, 5, 6})};
    config.allowlist = {"docs.example"};
    config.allowances = {{Allowance::Kind::site, "news.example", 20}};
    BlockRule rule;
    rule.websites = {"chat.example"};
    config.rules = {rule};
    return config;
}

CommandEnvelope command(CommandAction action, const std::function<void(CommandEnvelope&)>& fill = {}) {
    CommandEnvelope result;
    result.id = "cmd";
    result.action = action;
    if (fill) fill(result);
    return result;
}

CommandEnvelope update(const std::function<void(CommandEnvelope&)>& fill) {
    return command(CommandAction::update, fill);
}

CommandEnvelope allowance(int64_t minutes) {
    return command(CommandAction::setAllowance, [&](CommandEnvelope& c) {
        c.allowance = Allowance{Allowance::Kind::site, "news.example", minutes};
    });
}

TEST(CommitmentRuleTest, CommandsAgainstEachLockState) {
    // The lock states, and what each makes of a command that loosens.
    struct State {
        const char* name;
        CommitmentLock lock;
    };
    const State states[] = {
        {"no lock", {}},
        {"locked until 10:00", {.lockedUntil = at(10, 0)}},
        {"lock ended at 08:59", {.lockedUntil = at(8, 59)}},
        {"delay 30", {.delayMinutes = 30}},
        {"locked and delay 30", {.lockedUntil = at(10, 0), .delayMinutes = 30}},
    };
    // One letter per state, in that order: a (at once), p (pending until 09:30), r (refused).
    struct Case {
        const char* name;
        CommandEnvelope command;
        const char* expected;
    };
    const Case cases[] = {
        {"pause", command(CommandAction::pause, [](auto& c) { c.pauseMinutes = 10; }), "arapr"},
        {"pause of nothing", command(CommandAction::pause, [](auto& c) { c.pauseMinutes = 0; }), "aaaaa"},
        {"add a site", command(CommandAction::addBlocked, [](auto& c) { c.blocklist = {{"more.example"}}; }),
         "aaaaa"},
        {"update dropping a site", update([](auto& c) { c.blocklist = {{"news.example"}}; }), "arapr"},
        {"update adding a site (other case)", update([](auto& c) {
             c.blocklist = {{"VIDEO.example", "news.example", "more.example"}};
         }),
         "aaaaa"},
        {"update dropping an app", update([](auto& c) { c.appBlocklist = std::vector<BlockedApp>{}; }),
         "arapr"},
        {"update keeping the app", update([](auto& c) {
             c.appBlocklist = {{app(" game "), app("Other")}};
         }),
         "aaaaa"},
        {"update www. off", update([](auto& c) { c.autoAddWWW = false; }), "arapr"},
        {"update new password and name only", update([](auto& c) {
             c.newPassword = "a new password";
             c.focusName = "Deep work";
         }),
         "aaaaa"},
        {"update longer break", update([](auto& c) {
             c.breaks = {{window("12:00", "13:30", std::vector<int64_t>{2, 3, 4, 5, 6})}};
         }),
         "arapr"},
        {"update no breaks", update([](auto& c) { c.breaks = std::vector<BreakWindow>{}; }), "aaaaa"},
        {"update no allow list", update([](auto& c) { c.allowlist = std::vector<std::string>{}; }), "arapr"},
        {"update allowing another site", update([](auto& c) {
             c.allowlist = {{"docs.example", "more.example"}};
         }),
         "arapr"},
        {"update dropping the rule", update([](auto& c) { c.rules = std::vector<BlockRule>{}; }), "arapr"},
        {"raise an allowance", allowance(30), "arapr"},
        {"lower an allowance", allowance(5), "aaaaa"},
        {"remove an allowance", allowance(0), "aaaaa"},
        {"browser lock off",
         command(CommandAction::setBrowserDNSLock, [](auto& c) { c.lockBrowserDNS = false; }), "arapr"},
        {"browser lock on",
         command(CommandAction::setBrowserDNSLock, [](auto& c) { c.lockBrowserDNS = true; }), "aaaaa"},
        {"uninstall", command(CommandAction::uninstall), "arapr"},
        {"lock for 10 minutes", command(CommandAction::lock, [](auto& c) { c.minutes = 10; }), "araar"},
        {"lock until 09:10", command(CommandAction::lock, [](auto& c) { c.until = at(9, 10); }), "araar"},
        {"lock for 2 hours", command(CommandAction::lock, [](auto& c) { c.minutes = 120; }), "aaaaa"},
        {"delay 5", command(CommandAction::setDelay, [](auto& c) { c.minutes = 5; }), "aaapr"},
        {"no delay", command(CommandAction::setDelay, [](auto& c) { c.minutes = 0; }), "aaapr"},
        {"delay 60", command(CommandAction::setDelay, [](auto& c) { c.minutes = 60; }), "aaaaa"},
        {"cancel", command(CommandAction::cancel), "aaaaa"},
        {"resume", command(CommandAction::resume), "aaaaa"},
        {"end the break", command(CommandAction::endBreak), "aaaaa"},
        {"postpone", command(CommandAction::postponeBreak, [](auto& c) { c.postponeMinutes = 15; }), "aaaaa"},
        {"use an allowance", command(CommandAction::use, [](auto& c) { c.target = "news.example"; }),
         "aaaaa"},
    };
    for (const Case& c : cases) {
        for (size_t index = 0; index < std::size(states); ++index) {
            SCOPED_TRACE(std::string(c.name) + " / " + states[index].name);
            StoredConfig config = configured();
            config.commitment = states[index].lock;
            const Ruling ruling = CommitmentRule::judge(c.command, InForce{config}, now, newYork);
            switch (c.expected[index]) {
                case 'a':
                    EXPECT_EQ(ruling, Ruling{});
                    break;
                case 'p':
                    EXPECT_EQ(ruling, (Ruling{.kind = Ruling::Kind::pending, .takesEffectAt = at(9, 30)}));
                    break;
                case 'r':
                    EXPECT_EQ(ruling,
                              (Ruling{.kind = Ruling::Kind::refused,
                                      .refusal = "Locked until 10:00 \u2014 only stricter changes are "
                                                 "accepted"}));
                    break;
            }
        }
    }

    // Before setup nothing is locked, whatever a file says.
    StoredConfig unconfigured = StoredConfig::empty();
    unconfigured.commitment = {.lockedUntil = at(10, 0)};
    EXPECT_EQ(CommitmentRule::judge(command(CommandAction::uninstall), InForce{unconfigured}, now, newYork),
              Ruling{});
    // A lock that ends another day names the day.
    StoredConfig tomorrow = configured();
    tomorrow.commitment = {.lockedUntil = newYork.moment(2025, 3, 5, 18, 0)};
    EXPECT_EQ(
        CommitmentRule::judge(command(CommandAction::uninstall), InForce{tomorrow}, now, newYork).refusal,
        "Locked until 2025-03-05 18:00 \u2014 only stricter changes are accepted");
}

TEST(CommitmentRuleTest, BreaksLoosenWhenTheyLiftTheBlockLonger) {
    // Monday's break runs past midnight into Tuesday.
    const std::vector<BreakWindow> before = {window("22:00", "06:00", std::vector<int64_t>{2})};
    struct Case {
        const char* name;
        std::vector<BreakWindow> after;
        bool overrides;
        bool loosens;
    };
    const Case cases[] = {
        {"the same window", before, true, false},
        {"shorter inside it", {window("23:00", "05:00", std::vector<int64_t>{2})}, false, false},
        {"Tuesday's early hours, inside Monday's night",
         {window("01:00", "05:00", std::vector<int64_t>{3})},
         false,
         false},
        {"Monday's early hours, outside it",
         {window("01:00", "05:00", std::vector<int64_t>{2})},
         false,
         true},
        {"ending later", {window("22:00", "07:00", std::vector<int64_t>{2})}, false, true},
        {"every night", {window("22:00", "06:00")}, false, true},
        {"a window that does not parse is dropped", {window("25:00", "26:00")}, false, false},
        {"shorter, but postponements would go with the old schedule",
         {window("23:00", "05:00", std::vector<int64_t>{2})},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredConfig config = configured();
        config.breaks = before;
        CommandEnvelope change = update([&](CommandEnvelope& e) { e.breaks = c.after; });
        EXPECT_EQ(CommitmentRule::loosens(change, InForce{config, c.overrides}, now), c.loosens);
    }
}

TEST(CommitmentRuleTest, RulesLoosenWhenOneBlocksLess) {
    const StoredConfig config = configured();
    const BlockRule before = config.rules.front();
    const auto changed = [&](const std::function<void(BlockRule&)>& edit) {
        BlockRule rule = before;
        edit(rule);
        return rule;
    };
    BlockRule another;
    another.apps = {app("Other")};
    struct Case {
        const char* name;
        std::vector<BlockRule> after;
        bool loosens;
    };
    const Case cases[] = {
        {"kept, with another beside it", {before, another}, false},
        {"more sites", {changed([](BlockRule& r) { r.websites.push_back("more.example"); })}, false},
        {"renamed", {changed([](BlockRule& r) { r.name = "Chat"; })}, false},
        {"turned off", {changed([](BlockRule& r) { r.enabled = false; })}, true},
        {"another timing", {changed([](BlockRule& r) { r.timing = RuleTiming::always(); })}, true},
        {"a site less", {changed([](BlockRule& r) { r.websites = {"more.example"}; })}, true},
        {"replaced by one with another id", {another}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommitmentRule::loosens(update([&](CommandEnvelope& e) { e.rules = c.after; }),
                                          InForce{config}, now),
                  c.loosens);
    }
}

TEST(CommitmentRuleTest, LockRecordsKeepOlderFilesAsTheyWere) {
    // A configuration without locks reads as none and writes back without the key.
    const StoredConfig old = StoredConfig::decode(json::parse(R"({"version":2,"blocklist":["a.example"]})"));
    EXPECT_TRUE(old.commitment.empty());
    EXPECT_FALSE(old.encode().contains("commitment"));

    StoredConfig locked = old;
    locked.commitment = {.lockedUntil = Calendar::named("UTC").moment(2025, 3, 4, 18, 0), .delayMinutes = 30};
    EXPECT_EQ(json::encode(locked.encode()["commitment"]),
              "{\n  \"delayMinutes\": 30,\n  \"lockedUntil\": \"2025-03-04T18:00:00Z\"\n}");
    EXPECT_EQ(StoredConfig::decode(json::parse(locked.publicText())), locked.publicCopy());
    EXPECT_EQ(CommitmentLock::decode(json::parse(R"({"lockedUntil":null})")), CommitmentLock{});
    for (const char* bad : {R"({"delayMinutes":-1})", R"({"delayMinutes":1441})", R"({"lockedUntil":"soon"})",
                            R"({"delayMinutes":"30"})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CommitmentLock::decode(json::parse(bad)), json::DecodeError);
    }
}

TEST(CommitmentRuleTest, PendingRequestsAreKeptWithoutSecretsAndNeverEarly) {
    CommandEnvelope asked = update([](CommandEnvelope& c) {
        c.id = "cmd-7";
        c.password = "the password";
        c.newPassword = "another one";
        c.setupToken = "token";
        c.blocklist = {{"news.example"}};
    });
    const Moment requested = now + std::chrono::milliseconds(400);
    const PendingRequest request =
        PendingRequest::of(asked, requested, Calendar::addingMinutes(requested, 30));
    EXPECT_FALSE(request.command.password || request.command.newPassword || request.command.setupToken);
    EXPECT_EQ(request.command.blocklist, asked.blocklist);
    EXPECT_EQ(request.requestedAt, now);
    // Rounded up to the whole second after: a request never takes effect before its time.
    EXPECT_EQ(request.takesEffectAt, Calendar::addingMinutes(now, 30) + std::chrono::seconds(1));

    const PendingRequests file{{request}};
    EXPECT_EQ(PendingRequests::decode(json::parse(json::encode(file.encode()))), file);
    EXPECT_EQ(PendingRequests::decode(json::parse("{}")), PendingRequests{});
    EXPECT_THROW(
        PendingRequests::decode(json::parse(R"({"requests":[{"command":{"id":"x","action":"pause"}}]})")),
        json::DecodeError);

    struct Case {
        CommandEnvelope command;
        const char* title;
        const char* description;
    };
    const Case cases[] = {
        {command(CommandAction::pause, [](auto& c) { c.pauseMinutes = 600; }), "Pause",
         "a pause of 480 minutes"},
        {allowance(1), "Allowance", "an allowance of 1 minute a day for news.example"},
        {command(CommandAction::setDelay, [](auto& c) { c.minutes = 0; }), "Shorter delay", "no delay"},
        {command(CommandAction::uninstall, [](auto& c) { c.purge = true; }), "Uninstall",
         "uninstalling, the configuration purged"},
    };
    for (const Case& c : cases) {
        const PendingRequest each = PendingRequest::of(c.command, now, now);
        EXPECT_EQ(each.title(), c.title);
        EXPECT_EQ(each.summary(),
                  (PendingSummary{std::string(rawValue(c.command.action)), c.description, now, now}));
    }
}

}  // namespace
}  // namespace vantry
