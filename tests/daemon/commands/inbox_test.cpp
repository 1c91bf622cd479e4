// The inbox, the outbox and the setup token, driven through real files in a
// temporary root. Tests run as root; command files are handed to fake user ids.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "command_fixture.hpp"
#include "support/mount_namespace.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

struct InboxTest : CommandFixture {
    std::filesystem::path inbox() const { return root.paths().inboxDir(); }
    std::filesystem::path outbox() const { return root.paths().outboxDir(); }

    // A command file with the given content, owned by `owner`.
    std::filesystem::path drop(const std::string& name, std::string_view content, uid_t owner = consoleUID) {
        const std::filesystem::path file = root.write(inbox() / name, content);
        EXPECT_EQ(::chown(file.c_str(), owner, owner), 0);
        return file;
    }

    std::filesystem::path dropPing(const std::string& name, const std::string& id, uid_t owner = consoleUID) {
        return drop(name, json::encode(envelope(CommandAction::ping, id).encode()), owner);
    }

    std::vector<std::string> outboxNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outbox())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    CommandResponse response(const std::string& safeID) const {
        return CommandResponse::decode(json::parseFile(outbox() / ("resp-" + safeID + ".json")));
    }
};

TEST_F(InboxTest, CommandsAreTakenInNameOrderAndOnlyUnderTheCommandPattern) {
    // Root-owned files are dropped with a log line naming them, which shows the order.
    for (const char* name : {"cmd-2.json", "cmd-10.json", "cmd-1.json"}) drop(name, "{}", 0);
    const auto upperCase = dropPing("cmd-a.JSON", "upper");
    const auto note = dropPing("note.json", "note");
    const auto trailingDot = dropPing("cmd-b.json.", "dot");

    serveInbox();

    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"inbox: dropping cmd-1.json (root-owned)",
                                                      "inbox: dropping cmd-10.json (root-owned)",
                                                      "inbox: dropping cmd-2.json (root-owned)"}));
    EXPECT_TRUE(exists(upperCase));
    EXPECT_TRUE(exists(note));
    EXPECT_TRUE(exists(trailingDot));
    EXPECT_FALSE(exists(inbox() / "cmd-1.json"));
    EXPECT_TRUE(outboxNames().empty());
}

TEST_F(InboxTest, FallbackIdComesFromTheFileNameAndResponsesUseItsSafeForm) {
    const auto file = drop("cmd-a.b.json", "not json");
    drop("cmd-.json", "");
    serveInbox();

    EXPECT_EQ(outboxNames(), std::vector<std::string>{"resp-ab.json"});  // "" has no safe form
    expectFailure(response("ab"), "Malformed command", "a.b");
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(inbox() / "cmd-.json"));
    EXPECT_EQ(modeOf(outbox() / "resp-ab.json"), 0644u);
}

TEST_F(InboxTest, RefusedFilesAreDroppedWithoutAnswer) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    const std::filesystem::path target = root.write("elsewhere/target.json", R"({"id":"t","action":"ping"})");
    ASSERT_EQ(::chown(target.c_str(), consoleUID, consoleUID), 0);
    const std::vector<Case> cases = {
        {"cmd-link.json", [&](const auto& path) { std::filesystem::create_symlink(target, path); },
         "not a regular file"},
        {"cmd-fifo.json", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
         "not a regular file"},
        {"cmd-dir.json", [](const auto& path) { std::filesystem::create_directory(path); },
         "not a regular file"},
        {"cmd-root.json", [&](const auto& path) { root.write(path, R"({"id":"r","action":"ping"})"); },
         "root-owned"},
        {"cmd-root-large.json",  // the checks run in order: ownership before size
         [&](const auto& path) {
             root.write(path, std::string(CommandChannel::largestCommandFile + 1, ' '));
         },
         "root-owned"},
        {"cmd-large.json",
         [&](const auto& path) {
             root.write(path, std::string(CommandChannel::largestCommandFile + 1, ' '));
             ASSERT_EQ(::chown(path.c_str(), consoleUID, consoleUID), 0);
         },
         "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        const std::filesystem::path path = inbox() / c.name;
        c.make(path);
        serveInbox();
        EXPECT_EQ(logs.lines(),
                  std::vector<std::string>{"inbox: dropping " + std::string(c.name) + " (" + c.reason + ")"});
        EXPECT_FALSE(exists(path));
        EXPECT_TRUE(outboxNames().empty());
    }
    // The link went, its target stayed.
    EXPECT_TRUE(exists(target));
}

TEST_F(InboxTest, ReadCommandFileChecks) {
    const auto gone =
        std::get<CommandChannel::ReadRefusal>(parts.channel.readCommandFile(inbox() / "cmd-gone.json"));
    EXPECT_EQ(gone.reason, "cannot stat");
    EXPECT_EQ(gone.text(), "cannot stat: No such file or directory");

    // The largest accepted file: exactly 65536 bytes, read whole.
    std::string content = R"({"id":"big","action":"ping"})";
    content.resize(CommandChannel::largestCommandFile, ' ');
    const auto file = drop("cmd-big.json", content);
    const auto read = parts.channel.readCommandFile(file);
    ASSERT_TRUE(std::holds_alternative<CommandChannel::CommandFile>(read));
    EXPECT_EQ(std::get<CommandChannel::CommandFile>(read).bytes, content);
    EXPECT_EQ(std::get<CommandChannel::CommandFile>(read).owner, consoleUID);
}

TEST_F(InboxTest, NamesThatCouldForgeLogLinesAreEscaped) {
    drop("cmd-x\n[2025-03-04T08:00:00Z] setup token issued.json", "{}", 0);
    serveInbox();
    EXPECT_EQ(logs.lines(),
              std::vector<std::string>{
                  "inbox: dropping cmd-x\\x0a[2025-03-04T08:00:00Z] setup token issued.json (root-owned)"});
}

TEST_F(InboxTest, MalformedCommandsAreAnsweredUnderTheFallbackId) {
    struct Case {
        const char* name;
        const char* content;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"no-id", R"({"action":"ping"})"},
        {"bad-action", R"({"id":"x","action":"Ping"})"},
        {"bad-utf8", "{\"id\":\"\xff\",\"action\":\"ping\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drop("cmd-" + std::string(c.name) + ".json", c.content);
        serveInbox();
        expectFailure(response(c.name), "Malformed command", c.name);
    }
}

TEST_F(InboxTest, OnlyTheConsoleUserMaySendWhileSomeoneIsLoggedIn) {
    fakes.consoleUser->uid = consoleUID;
    dropPing("cmd-mine.json", "mine");
    drop("cmd-theirs.json", R"({"id":"secret-id","action":"ping"})", otherUID);
    serveInbox();
    expectSuccess(response("mine"), "unconfigured", "mine");
    expectFailure(response("theirs"), "Commands are only accepted from the logged-in user.", "theirs");
    EXPECT_FALSE(exists(inbox() / "cmd-theirs.json"));

    // Nobody at the console: any user's command is handled.
    fakes.consoleUser->uid.reset();
    dropPing("cmd-other.json", "other", otherUID);
    serveInbox();
    expectSuccess(response("other"), "unconfigured", "other");
}

TEST_F(InboxTest, ResponseFileNamesKeepOnlySafeCharacters) {
    struct Case {
        std::string id;
        std::optional<std::string> file;  // absent: no response at all
    };
    const std::vector<Case> cases = {
        {"../x", "resp-x.json"},
        {"A-1_b.c/9", "resp-A-1bc9.json"},
        {"e\u0301z", "resp-z.json"},  // the accented letter is one character, and not ASCII
        {std::string(64, 'k'), "resp-" + std::string(64, 'k') + ".json"},
        {std::string(65, 'k'), std::nullopt},
        {"/./..", std::nullopt},
        {"", std::nullopt},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        for (const auto& entry : std::filesystem::directory_iterator(outbox()))
            std::filesystem::remove(entry);
        dropPing("cmd-" + std::to_string(++number) + ".json", c.id);
        serveInbox();
        if (!c.file) {
            EXPECT_TRUE(outboxNames().empty());
            continue;
        }
        ASSERT_EQ(outboxNames(), std::vector<std::string>{*c.file});
        const auto answer = CommandResponse::decode(json::parseFile(outbox() / *c.file));
        EXPECT_EQ(answer.id, c.id);
    }
    // Nothing escaped the outbox.
    EXPECT_FALSE(exists(root.paths().supportDir() / "resp-x.json"));
}

// A command whose answer could not be named is not carried out unseen: it is refused, and logged.
TEST_F(InboxTest, ACommandWithAnUnnameableIdIsNotCarriedOut) {
    configure();
    for (const std::string& id : {std::string(65, 'k'), std::string("/./..")}) {
        SCOPED_TRACE(id);
        CommandEnvelope add = envelope(CommandAction::addBlocked, id);
        add.blocklist = std::vector<std::string>{"unseen.example"};
        drop("cmd-long.json", json::encode(add.encode()));
        serveInbox();
        EXPECT_TRUE(outboxNames().empty());
        EXPECT_TRUE(config().blocklist.empty());
        EXPECT_FALSE(exists(inbox() / "cmd-long.json"));
    }
    EXPECT_EQ(
        logs.count("inbox: refusing cmd-long.json (its id names no answer file: 65 safe characters, 1 to 64 "
                   "needed)"),
        1u);
    EXPECT_EQ(
        logs.count("inbox: refusing cmd-long.json (its id names no answer file: 0 safe characters, 1 to 64 "
                   "needed)"),
        1u);
}

// Anyone can make a directory in the inbox; it must go (without a link inside ever
// being followed) and must not be logged again every tick.
TEST_F(InboxTest, ADirectoryNamedLikeACommandIsRemovedAndLoggedOnce) {
    const std::filesystem::path outside = root.write("elsewhere/keep.txt", "keep");
    const std::filesystem::path planted = inbox() / "cmd-x.json";
    root.write(planted / "inner" / "file", "x");
    std::filesystem::create_symlink(outside.parent_path(), planted / "link");
    serveInbox();
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"inbox: dropping cmd-x.json (not a regular file)"});
    EXPECT_FALSE(exists(planted));
    EXPECT_EQ(TempRoot::read(outside), "keep");

    // Deeper than the removal holds descriptors, and wide at its deepest level: it
    // still goes whole, in one tick, and nothing is left beside it.
    std::filesystem::path deep = inbox() / "cmd-deep.json";
    for (int level = 0; level < 40; ++level) {
        deep /= "d";
        root.write(deep.parent_path() / ("f" + std::to_string(level)), "x");
    }
    for (int i = 0; i < 50; ++i) std::filesystem::create_directories(deep / std::to_string(i) / "e");
    logs.clear();
    serveInbox();
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"inbox: dropping cmd-deep.json (not a regular file)"});
    EXPECT_TRUE(std::filesystem::is_empty(inbox()));
}

// An entry that cannot be removed (here it holds a mount point) is dropped and logged once,
// then left alone, costing no work, until its retry ten minutes later.
TEST_F(InboxTest, AnEntryThatCannotBeRemovedIsRetriedOnlyRarely) {
    const std::filesystem::path stuck = inbox() / "cmd-stuck.json";
    const std::optional<std::string> report = inOwnMountNamespace([&]() -> std::string {
        // A mount point inside keeps the directory from going.
        if (!mountSmallTmpfs(stuck / "mounted", 64 * 1024)) return "tmpfs mount failed";
        root.write(stuck / "first", "x");
        serveInbox();
        std::string result = exists(stuck / "first") ? "first kept" : "first removed";
        // Work on the entry would remove what is put into it now.
        root.write(stuck / "second", "x");
        for (int tick = 0; tick < 5; ++tick) {
            fakes.clock->advance(2);
            serveInbox();
        }
        result += exists(stuck / "second") ? ", left alone" : ", worked on again";
        fakes.clock->advance(CommandChannel::unremovableRetrySeconds);
        serveInbox();
        result += exists(stuck / "second") ? ", never retried" : ", retried";
        result += ", logged " + std::to_string(logs.count("inbox: dropping cmd-stuck.json", true)) + "x";
        ::umount((stuck / "mounted").c_str());
        return result;
    });
    if (!report) GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_EQ(*report, "first removed, left alone, retried, logged 1x");
}

// A flood of junk from another user leaves a few lines a minute, and one line
// that says how many more were dropped.
TEST_F(InboxTest, DropLinesAreLimitedAndSummedUpEachMinute) {
    const auto flood = [&](int count, int from) {
        for (int i = from; i < from + count; ++i) {
            const auto fifo = inbox() / ("cmd-junk" + std::to_string(i) + ".json");
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            ASSERT_EQ(::chown(fifo.c_str(), otherUID, otherUID), 0);
        }
    };
    flood(60, 0);
    serveInbox();
    fakes.clock->advance(30);
    flood(40, 100);
    serveInbox();
    EXPECT_EQ(logs.count("inbox: dropping cmd-junk", true), RefusalLog::linesPerMinute);
    EXPECT_EQ(logs.lines().size(), RefusalLog::linesPerMinute);
    EXPECT_TRUE(std::filesystem::is_empty(inbox()));

    fakes.clock->advance(31);
    serveInbox();
    EXPECT_EQ(logs.lines().back(), "inbox: \u2026 and 90 more dropped in the last minute");
    EXPECT_EQ(logs.lines().size(), RefusalLog::linesPerMinute + 1);
    // Quiet minutes say nothing.
    fakes.clock->advance(120);
    serveInbox();
    EXPECT_EQ(logs.lines().size(), RefusalLog::linesPerMinute + 1);
}

TEST_F(InboxTest, AFileNameThatIsNotTextIsAnsweredUnderItsSafeID) {
    drop("cmd-ab\xff.json", "not json");
    serveInbox();
    expectFailure(response("ab"), "Malformed command", "ab");
}

// A flood from another account waits behind the console user's commands, and one
// tick takes a bounded number of files.
TEST_F(InboxTest, TheConsoleUsersCommandsComeFirstAndATickTakesABoundedNumber) {
    fakes.consoleUser->uid = consoleUID;
    const size_t flood = CommandChannel::commandsPerTick + 10;
    for (size_t i = 0; i < flood; ++i)
        dropPing("cmd-a" + std::to_string(i) + ".json", "a" + std::to_string(i), otherUID);
    dropPing("cmd-z.json", "z");
    serveInbox();
    expectSuccess(response("z"), "unconfigured", "z");
    EXPECT_EQ(outboxNames().size(), CommandChannel::commandsPerTick);
    serveInbox();
    EXPECT_EQ(outboxNames().size(), flood + 1);
}

// A command file is removed before its command is carried out, so a companion that
// withdraws a command it gave up on (by removing the file) knows it never took effect.
TEST_F(InboxTest, ACommandIsTakenOutOfTheInboxBeforeItIsHandled) {
    const std::filesystem::path file = dropPing("cmd-taken.json", "taken");
    bool handled = false;
    parts.channel.take([&](std::span<const CommandEnvelope> envelopes) {
        handled = true;
        EXPECT_FALSE(exists(file));
        return std::vector<std::optional<CommandResponse>>{CommandResponse::success(envelopes.front().id)};
    });
    EXPECT_TRUE(handled);
}

TEST_F(InboxTest, AnExistingResponseIsReplaced) {
    root.write(outbox() / "resp-same.json", "old");
    dropPing("cmd-same.json", "same");
    serveInbox();
    expectSuccess(response("same"), "unconfigured", "same");
}

// ---- Setup token ----

struct SetupTokenTest : CommandFixture {
    std::filesystem::path tokenFile() const { return root.paths().setupTokenFile(); }

    static bool isLowerHex64(const std::string& text) {
        return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    }

    void expectTokenFileFor(uid_t owner) {
        ASSERT_TRUE(setupToken().has_value());
        EXPECT_TRUE(isLowerHex64(*setupToken()));
        struct stat status {};
        ASSERT_EQ(::lstat(tokenFile().c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, owner);
        EXPECT_EQ(status.st_gid, 0u);
        EXPECT_EQ(status.st_mode & 07777, 0400u);
        EXPECT_EQ(TempRoot::read(tokenFile()), *setupToken());
    }

    bool tokenPasses(const std::string& token) {
        CommandEnvelope setup = envelope(CommandAction::uninstall);
        setup.setupToken = token;
        return handle(setup).ok;
    }
};

TEST_F(SetupTokenTest, IssuedOnlyToAConsoleUserAndKeptWhileUnchanged) {
    ensureSetupToken();
    EXPECT_FALSE(setupToken().has_value());
    EXPECT_FALSE(exists(tokenFile()));

    fakes.consoleUser->uid = consoleUID;
    ensureSetupToken();
    expectTokenFileFor(consoleUID);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"setup token issued to console user 4242"});
    const std::string token = *setupToken();

    ensureSetupToken();
    EXPECT_EQ(setupToken(), token);
    EXPECT_EQ(logs.lines().size(), 1u);

    // Logging out leaves the issued token in force.
    fakes.consoleUser->uid.reset();
    ensureSetupToken();
    EXPECT_EQ(setupToken(), token);
    EXPECT_TRUE(exists(tokenFile()));
    EXPECT_TRUE(tokenPasses(token));
}

TEST_F(SetupTokenTest, ReissuedWhenTheFileChangesOrAnotherUserTakesTheConsole) {
    struct Case {
        const char* name;
        std::function<void()> change;
        uid_t expectedOwner;
    };
    const std::vector<Case> cases = {
        {"file edited", [&] { root.write(tokenFile(), std::string(64, 'a')); }, consoleUID},
        {"file removed", [&] { std::filesystem::remove(tokenFile()); }, consoleUID},
        {"file given away", [&] { ASSERT_EQ(::chown(tokenFile().c_str(), otherUID, 0), 0); }, consoleUID},
        {"file replaced by a link",
         [&] {
             const auto copy = root.write("elsewhere/token", *setupToken());
             ASSERT_EQ(::chown(copy.c_str(), consoleUID, 0), 0);
             std::filesystem::remove(tokenFile());
             std::filesystem::create_symlink(copy, tokenFile());
         },
         consoleUID},
        {"another user at the console", [&] { fakes.consoleUser->uid = otherUID; }, otherUID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.consoleUser->uid = consoleUID;
        ensureSetupToken();
        ASSERT_TRUE(setupToken().has_value());
        const std::string old = *setupToken();
        c.change();
        logs.clear();
        ensureSetupToken();
        expectTokenFileFor(c.expectedOwner);
        EXPECT_NE(*setupToken(), old);
        EXPECT_EQ(logs.lines(), std::vector<std::string>{"setup token issued to console user " +
                                                         std::to_string(c.expectedOwner)});
        EXPECT_FALSE(tokenPasses(old));
        EXPECT_TRUE(tokenPasses(*setupToken()));
    }
}

// The console user owns the token file and may grow it to any size; checking it
// reads no more than a token can be (counted by the kernel's tally of bytes read).
TEST_F(SetupTokenTest, CheckingAGrownTokenFileReadsAtMostAToken) {
    fakes.consoleUser->uid = consoleUID;
    ensureSetupToken();
    const std::string token = *setupToken();
    std::filesystem::resize_file(tokenFile(), 64 * 1024 * 1024);  // sparse: the token, then zeros
    const auto bytesRead = [] {
        std::ifstream io("/proc/self/io");
        for (std::string key; io >> key;) {
            uint64_t value = 0;
            io >> value;
            if (key == "rchar:") return value;
        }
        return uint64_t(0);
    };
    const uint64_t before = bytesRead();
    ensureSetupToken();
    const uint64_t during = bytesRead() - before;
    EXPECT_LT(during, 64u * 1024u);  // the /proc read itself and the new token, not 64 MiB
    EXPECT_NE(setupToken(), token);  // a file that is no longer the token is replaced
}

TEST_F(SetupTokenTest, WithdrawnOnceConfigured) {
    fakes.consoleUser->uid = consoleUID;
    ensureSetupToken();
    ASSERT_TRUE(exists(tokenFile()));

    // Configured, even without the record at hand.
    editConfig([](StoredConfig& config) { config.passwordConfigured = true; });
    ensureSetupToken();
    EXPECT_FALSE(setupToken().has_value());
    EXPECT_FALSE(exists(tokenFile()));

    // A stray file left by someone is removed too; nothing new is issued.
    root.write(tokenFile(), "stale");
    ensureSetupToken();
    EXPECT_FALSE(exists(tokenFile()));
    EXPECT_FALSE(setupToken().has_value());
}

TEST_F(SetupTokenTest, ConstantTimeEquals) {
    EXPECT_TRUE(CommandAuthority::constantTimeEquals("", ""));
    EXPECT_TRUE(CommandAuthority::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(CommandAuthority::constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(CommandAuthority::constantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(CommandAuthority::constantTimeEquals("", "a"));
}

// ---- Password check and attempt limit ----

TEST_F(CommandFixture, FiveWrongPasswordsLockTheCheckForSixtySecondsFromTheFirst) {
    configure();
    const Moment first = fakes.clock->now();
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        expectFailure(handle(withPassword(CommandAction::verify, "wrong password")), "Incorrect password.");
    }
    // Each wrong password waited one second on the clock.
    EXPECT_EQ(fakes.clock->sleeps, std::vector<double>(5, 1.0));
    EXPECT_EQ(failedAttempts(), 5u);

    // The sixth check is refused without looking at the password, and without a delay.
    expectFailure(handle(withPassword(CommandAction::verify)),
                  "Too many failed password attempts. Wait a minute and try again.");
    expectFailure(handle(withPassword(CommandAction::pause)),
                  "Too many failed password attempts. Wait a minute and try again.");
    EXPECT_EQ(fakes.clock->sleeps.size(), 5u);
    EXPECT_EQ(failedAttempts(), 5u);

    fakes.clock->set(adding(first, 59.5));
    expectFailure(handle(withPassword(CommandAction::verify)),
                  "Too many failed password attempts. Wait a minute and try again.");
    fakes.clock->set(adding(first, 60));
    expectSuccess(handle(withPassword(CommandAction::verify)));
    // A right password leaves the remaining failures in place.
    EXPECT_EQ(failedAttempts(), 4u);
}

TEST_F(CommandFixture, AMissingPasswordCountsAsWrong) {
    configure();
    expectFailure(handle(withPassword(CommandAction::verify, std::nullopt)), "Incorrect password.");
    expectFailure(handle(withPassword(CommandAction::verify, "")), "Incorrect password.");
    EXPECT_EQ(failedAttempts(), 2u);
    EXPECT_EQ(fakes.clock->sleeps.size(), 2u);
}

}  // namespace
}  // namespace vantry
