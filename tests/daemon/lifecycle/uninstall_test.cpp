// Uninstalling through the Daemon on a temporary root, dormancy afterwards, and
// the age-based clean-up of the inbox and outbox.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/atomic_file.hpp"
#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/hosts_file.hpp"
#include "core/password_hasher.hpp"
#include "core/secret_store.hpp"
#include "core/stored_config.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/lifecycle/subsystems.hpp"
#include "support/dns_wire.hpp"
#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"
#include "support/mount_namespace.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;
namespace fs = std::filesystem;

const std::string userHosts = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
const std::string resolverContent =
    "# Vantry managed \u2014 removed automatically when the block lifts. Do not edit.\nnameserver "
    "127.0.0.1\n";

void setModified(const fs::path& file, Moment moment) {
    const auto sinceEpoch = moment.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    const timespec times[2] = {{seconds.count(), nanoseconds.count()},
                               {seconds.count(), nanoseconds.count()}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

bool present(const fs::path& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0;
}

std::vector<std::string> entriesOf(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct UninstallTest : ::testing::Test {
    static constexpr uid_t consoleUID = 4242;
    TempRoot root;
    FakePlatform fakes;
    LogRecorder logs;
    std::unique_ptr<Subsystems> parts;
    std::unique_ptr<Daemon> daemon;
    const VantryPaths& paths = root.paths();

    // A configured machine in focus all day (no break windows) blocking one site.
    void configure() {
        StoredConfig config = StoredConfig::empty();
        config.password = PasswordHasher::makeRecord("correct horse", 1000);
        config.blocklist = {"example.com"};
        fs::create_directories(paths.supportDir());
        config.publicCopy().write(paths.configFile());
        SecretStore::write(*config.password, paths.secretFile());
    }

    // The daemon as `vantryd run` builds it, after its start-up (files written before are seen).
    void start() {
        parts = std::make_unique<Subsystems>(paths, fakes.platform(),
                                             DaemonSettings{"127.0.0.1", 0, "America/New_York"});
        daemon = std::make_unique<Daemon>(*parts);
        daemon->prepare();
        logs.clear();
    }

    // Files every installation has by the time the app asks for the uninstall.
    void writeInstallationFiles() {
        root.write(paths.stateFile(), "{}");
        root.write(paths.setupTokenFile(), "token");
        root.write(paths.overridesFile(), "{\"overrides\": []}");
        root.write(paths.statsDir() / "daemon-2025-03-04.json", "{}");
        root.write(paths.outboxDir() / "resp-1.json", "{}");
        root.write(paths.logFile(), "[2025-03-04T08:00:00Z] vantryd 1.5.1 starting\n");
        root.write(paths.legacyDaemonBinary(), "old binary");
        root.write(paths.legacyLaunchDaemonPlist(), "<plist/>");
        root.write(paths.hostsFile(),
                   userHosts + "\n" + HostsFile::section({"example.com", "www.example.com"}) + "\n");
        root.write(paths.resolverDir() / "example.com", resolverContent);
        root.write(paths.resolverDir() / "corp.example", "nameserver 10.1.1.1\n");
    }

    void uninstall(bool purge) { parts->uninstaller.perform(purge); }

    // The uninstall command as the inbox hands it over: handled and answered, its
    // removal not begun (the tick carries it out right after the answers).
    CommandResponse ask(bool purge) {
        DueWork due;
        return parts->handlers.handle(CommandEnvelope::decode(json::Json{{"id", "remove-1"},
                                                                         {"action", "uninstall"},
                                                                         {"password", "correct horse"},
                                                                         {"purge", purge}}),
                                      due);
    }

    // A stop and a new process over the same files and machine, up to its first tick.
    void restart() {
        daemon.reset();
        parts.reset();
        logs.clear();
        parts = std::make_unique<Subsystems>(paths, fakes.platform(),
                                             DaemonSettings{"127.0.0.1", 0, "America/New_York"});
        daemon = std::make_unique<Daemon>(*parts);
        daemon->prepare();
    }

    bool hostsBlocked() const {
        return TempRoot::read(paths.hostsFile()).find("0.0.0.0") != std::string::npos;
    }
};

TEST_F(UninstallTest, WithoutPurgeLiftsTheBlockAndKeepsTheConfiguration) {
    configure();
    start();
    writeInstallationFiles();
    const Moment requested = fakes.clock->now();

    uninstall(false);

    EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                                "uninstalling: lifting the block",
                                "uninstalling: removing legacy files",
                                "uninstalling: configuration kept in " + paths.supportDir().string(),
                                "uninstalling: waiting for the app to unregister the service",
                            }));
    // The two-second wait goes through the platform's clock.
    EXPECT_EQ(fakes.clock->sleeps, std::vector<double>{2.0});
    // Dormant for 120 s after the removal, which began with the wait.
    EXPECT_EQ(parts->uninstaller.dormancy(adding(requested, 121.9)), Uninstaller::Dormancy::dormant);

    EXPECT_EQ(TempRoot::read(paths.hostsFile()), userHosts);
    EXPECT_EQ(modeOf(paths.hostsFile()), 0644u);
    EXPECT_FALSE(present(paths.resolverDir() / "example.com"));
    EXPECT_TRUE(present(paths.resolverDir() / "corp.example"));  // not ours
    EXPECT_FALSE(present(paths.legacyDaemonBinary()));
    EXPECT_FALSE(present(paths.legacyLaunchDaemonPlist()));
    // The caches were flushed once, for the block that was lifted.
    EXPECT_EQ(fakes.processRunner->calls.size(), fakes.processRunner->flushCalls.size());

    EXPECT_FALSE(present(paths.stateFile()));
    EXPECT_FALSE(present(paths.setupTokenFile()));
    for (const fs::path& kept : {paths.configFile(), paths.secretFile(), paths.overridesFile(),
                                 paths.statsDir() / "daemon-2025-03-04.json", paths.inboxDir(),
                                 paths.outboxDir(), paths.logFile()}) {
        EXPECT_TRUE(present(kept)) << kept;
    }
    // The in-memory state is left alone.
    EXPECT_TRUE(parts->store.config().isConfigured());
}

TEST_F(UninstallTest, PurgeEmptiesTheSupportDirectoryWithoutFollowingLinks) {
    configure();
    start();
    writeInstallationFiles();
    // Links planted in the world-writable inbox must be removed, never followed.
    const fs::path outside = root.path() / "outside";
    root.write(outside / "keep.txt", "precious");
    fs::create_symlink(outside, paths.inboxDir() / "dir-link");
    fs::create_symlink(outside / "keep.txt", paths.inboxDir() / "file-link");
    fs::create_directories(paths.inboxDir() / "nested" / "deeper");
    fs::create_symlink(outside, paths.inboxDir() / "nested" / "deeper" / "link");
    fs::create_symlink(outside, paths.logDir() / "link");
    // Counts not yet written must not bring the statistics back at the shutdown's flush.
    BlockedApp game;
    game.name = "Game";
    parts->stats.recordAppTerminated(game, fakes.clock->now());

    uninstall(true);

    EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                                "uninstalling: lifting the block",
                                "uninstalling: removing legacy files",
                                "uninstalling: configuration purged",
                                "uninstalling: waiting for the app to unregister the service",
                            }));
    EXPECT_TRUE(fs::is_directory(paths.supportDir()));
    EXPECT_EQ(entriesOf(paths.supportDir()), std::vector<std::string>{});
    EXPECT_FALSE(present(paths.logDir()));
    EXPECT_EQ(TempRoot::read(outside / "keep.txt"), "precious");
    EXPECT_EQ(TempRoot::read(paths.hostsFile()), userHosts);

    // What the shutdown does when the app unregisters the service.
    parts->stats.flush();
    EXPECT_EQ(entriesOf(paths.supportDir()), std::vector<std::string>{});
}

// An uninstall answered as accepted is carried out whole, even when the process is
// stopped (killed, or the machine reset) between the answer and the last removal:
// the next start finishes it before anything else, and stays dormant.
TEST_F(UninstallTest, AnUninstallCutShortAfterItsAnswerIsFinishedByTheNextStart) {
    struct Case {
        const char* name;
        bool purge;
        std::function<void(UninstallTest&)> doneBeforeTheStop;
    };
    const std::vector<Case> cases = {
        {"stopped right after the answer", true, [](UninstallTest&) {}},
        {"stopped right after the answer, configuration kept", false, [](UninstallTest&) {}},
        {"stopped with the block lifted", true, [](UninstallTest& t) { t.parts->enforcer.tearDown(); }},
        // The backup is still there: it must not bring the configuration back.
        {"stopped halfway through the purge", true,
         [](UninstallTest& t) {
             t.parts->enforcer.tearDown();
             fs::remove(t.paths.configFile());
             fs::remove(t.paths.stateFile());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(root.path())) fs::remove_all(entry.path());
        configure();
        start();
        writeInstallationFiles();
        ASSERT_TRUE(present(paths.backupFile()));
        const CommandResponse answer = ask(c.purge);
        ASSERT_TRUE(answer.ok) << answer.error.value_or("");
        c.doneBeforeTheStop(*this);

        restart();

        // Before anything of the configuration is looked at.
        const std::vector<std::string> lines = logs.lines();
        const auto resumed =
            std::find(lines.begin(), lines.end(), "uninstall interrupted by a stop \u2014 completing");
        ASSERT_NE(resumed, lines.end());
        EXPECT_EQ(
            std::find_if(lines.begin(), resumed,
                         [](const std::string& line) { return line.find("config") != std::string::npos; }),
            resumed);
        EXPECT_EQ(logs.count("config.json missing or corrupt \u2014 restored from backup"), 0u);
        EXPECT_EQ(TempRoot::read(paths.hostsFile()), userHosts);
        EXPECT_FALSE(present(paths.resolverDir() / "example.com"));
        EXPECT_FALSE(present(paths.legacyDaemonBinary()));
        EXPECT_FALSE(present(paths.uninstallRequestFile()));
        EXPECT_FALSE(present(paths.stateFile()));
        if (c.purge) {
            EXPECT_EQ(entriesOf(paths.supportDir()), std::vector<std::string>{});
            EXPECT_FALSE(present(paths.logDir()));
            EXPECT_FALSE(parts->store.config().isConfigured());
        } else {
            EXPECT_TRUE(present(paths.configFile()));
            EXPECT_TRUE(parts->store.config().isConfigured());
        }
        // Dormant, as after any uninstall: nothing is put back in force.
        EXPECT_EQ(parts->uninstaller.dormancy(fakes.clock->now()), Uninstaller::Dormancy::dormant);
        daemon->tick();
        EXPECT_FALSE(hostsBlocked());

        // Done once: the start after that is an ordinary one.
        restart();
        EXPECT_EQ(logs.count("uninstall interrupted by a stop \u2014 completing"), 0u);
    }
}

// An uninstall that cannot be recorded (no room left in the support directory) is
// refused, and a refused uninstall leaves everything in force, after a restart too.
TEST_F(UninstallTest, AnUninstallThatCannotBeRecordedIsRefusedAndLeavesEverythingInForce) {
    configure();
    const std::optional<std::string> report = inOwnMountNamespace([&]() -> std::string {
        const StoredConfig before = StoredConfig::load(paths.configFile());
        const auto secret = SecretStore::load(paths.secretFile());
        if (!mountSmallTmpfs(paths.supportDir(), 256 * 1024)) return "tmpfs mount failed";
        before.write(paths.configFile(), {.mode = 0644});
        if (secret) SecretStore::write(*secret, paths.secretFile());
        start();
        writeInstallationFiles();
        fillLeavingPages(paths.supportDir(), 0);

        const CommandResponse answer = ask(true);
        std::string result = answer.ok ? "accepted" : answer.error.value_or("");
        result += logs.count("ERROR writing the uninstall request: No space left on device") == 1
                      ? ", logged"
                      : ", not logged";
        restart();
        daemon->tick();
        result += present(paths.uninstallRequestFile()) ? ", request on disk" : "";
        result += parts->store.config().isConfigured() ? ", configured" : ", not configured";
        result += hostsBlocked() ? ", blocked" : ", not blocked";
        return result;
    });
    if (!report) GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_EQ(*report,
              "The change could not be saved (No space left on device), so it was not made. Try again when "
              "the disk has room., logged, configured, blocked");
}

TEST_F(UninstallTest, HostsFileWithoutABlockIsNotRewritten) {
    start();
    root.write(paths.hostsFile(), userHosts);
    ::chmod(paths.hostsFile().c_str(), 0600);
    struct stat before {};
    ASSERT_EQ(::stat(paths.hostsFile().c_str(), &before), 0);

    uninstall(false);

    struct stat after {};
    ASSERT_EQ(::stat(paths.hostsFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(modeOf(paths.hostsFile()), 0600u);  // untouched, mode included
    EXPECT_EQ(TempRoot::read(paths.hostsFile()), userHosts);
}

TEST_F(UninstallTest, HostsFileThatIsNotUTF8LosesItsBlockAllTheSame) {
    start();
    const std::string garbled = userHosts + "10.0.0.9 caf\xe9\n";
    root.write(paths.hostsFile(), garbled + "\n" + HostsFile::section({"example.com"}) + "\n");

    uninstall(false);

    EXPECT_EQ(TempRoot::read(paths.hostsFile()), garbled);
}

TEST_F(UninstallTest, CapturedVPNResolversAreHandedBack) {
    const std::string key = "State:/Network/Service/0F9E8D7C-1111-2222-3333-444455556666/DNS";
    fakes.dynamicStore->entries[key] = json::Json{{"ServerAddresses", json::Json::array({"127.0.0.1"})},
                                                  {"SupplementalMatchDomains", json::Json::array({""})},
                                                  {"InterfaceName", "utun4"}};
    root.write(
        paths.dnsUpstreamFile(),
        json::Json{
            {key, {{"servers", json::Json::array({"10.8.0.1", "10.8.0.2"})}, {"interfaceName", "utun4"}}}}
            .dump());
    start();

    uninstall(false);

    EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                                "uninstalling: lifting the block",
                                "VPN resolver restored (10.8.0.1, 10.8.0.2)",
                                "uninstalling: removing legacy files",
                                "uninstalling: configuration kept in " + paths.supportDir().string(),
                                "uninstalling: waiting for the app to unregister the service",
                            }));
    EXPECT_EQ(fakes.dynamicStore->entries[key]["ServerAddresses"],
              json::Json::array({"10.8.0.1", "10.8.0.2"}));
    EXPECT_FALSE(present(paths.dnsUpstreamFile()));
}

TEST_F(UninstallTest, DormantTicksOnlyServeTheInboxUntilTheTwoMinutesAreOver) {
    configure();
    start();
    const Moment dormantUntil = adding(fakes.clock->now(), 122);  // the 2 s wait, then 120 s
    uninstall(false);
    const std::string liftedHosts = TempRoot::read(paths.hostsFile());
    logs.clear();

    // Dormant: the app's ping is answered and the outbox cleaned; nothing is
    // enforced and no heartbeat written.
    fakes.clock->advance(60);
    fakes.consoleUser->uid = consoleUID;
    const fs::path ping =
        root.write(paths.inboxDir() / "cmd-ping-1.json", R"({"id": "ping-1", "action": "ping"})");
    ASSERT_EQ(::chown(ping.c_str(), consoleUID, consoleUID), 0);
    const fs::path oldResponse = root.write(paths.outboxDir() / "resp-old.json", "{}");
    setModified(oldResponse, adding(fakes.clock->now(), -121));
    daemon->tick();
    const CommandResponse answer =
        CommandResponse::decode(json::parseFile(paths.outboxDir() / "resp-ping-1.json"));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.info, std::optional<std::string>("configured"));
    EXPECT_FALSE(present(ping));
    EXPECT_FALSE(present(oldResponse));
    EXPECT_EQ(TempRoot::read(paths.hostsFile()), liftedHosts);
    EXPECT_FALSE(present(paths.stateFile()));
    EXPECT_TRUE(logs.lines().empty());

    // Exactly at the end of the dormancy the daemon resumes with a full tick.
    fakes.clock->set(dormantUntil);
    daemon->tick();
    ASSERT_FALSE(logs.lines().empty());
    EXPECT_EQ(logs.lines().front(), "the app did not unregister the service after the uninstall; resuming");
    EXPECT_NE(TempRoot::read(paths.hostsFile()).find("0.0.0.0 example.com\n"), std::string::npos);
    EXPECT_TRUE(present(paths.stateFile()));
}

// A purge takes the inbox; a daemon whose service was not removed must be able to
// be set up again, and must not say every tick that it waits for that.
TEST_F(UninstallTest, AfterAPurgeAndTheDormancyTheInboxIsBackAndWaitingIsSaidOnce) {
    configure();
    start();
    uninstall(true);
    ASSERT_FALSE(present(paths.inboxDir()));
    logs.clear();
    for (int tick = 0; tick < 5; ++tick) {
        fakes.clock->advance(60);
        daemon->tick();
    }
    EXPECT_TRUE(fs::is_directory(paths.inboxDir()));
    EXPECT_EQ(modeOf(paths.inboxDir()), 01733u);
    EXPECT_EQ(logs.count("no configuration found \u2014 waiting for setup"), 1u);
}

// Commands handled while dormant are answered and stored, but never put in force:
// the service is on its way out, and a block written now would outlive it.
TEST_F(UninstallTest, CommandsDuringDormancyAreAnsweredAndNothingIsEnforcedUntilItEnds) {
    const Calendar newYork = Calendar::named("America/New_York");
    struct Case {
        const char* name;
        std::string command;
        bool pausedBefore;
        const char* info;
    };
    const std::vector<Case> cases = {
        {"postpone", R"("action": "postponeBreak", "postponeMinutes": 5)", false, "Postponed by 5 minutes."},
        {"add", R"("action": "addBlocked", "blocklist": ["another.example"])", false,
         "Added 1 site and 0 apps."},
        {"end-break", R"("action": "endBreak")", true, "Blocking started."},
        {"pause", R"("action": "pause", "pauseMinutes": 10, "password": "correct horse")", false,
         "Blocking paused for 10 minutes."},
        {"resume", R"("action": "resume")", true, "Blocking resumed."},
        {"update",
         R"("action": "update", "blocklist": ["example.com", "more.example"], "password": "correct horse")",
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot caseRoot;
        FakePlatform caseFakes;
        caseFakes.clock->set(newYork.moment(2025, 3, 4, 11, 0, 0));
        caseFakes.consoleUser->uid = consoleUID;
        const VantryPaths& casePaths = caseRoot.paths();
        StoredConfig config = StoredConfig::empty();
        config.password = PasswordHasher::makeRecord("correct horse", 1000);
        config.blocklist = {"example.com"};
        BreakWindow lunch;
        lunch.start = "12:00";
        lunch.end = "12:30";
        config.breaks = {lunch};
        Subsystems caseParts(casePaths, caseFakes.platform(),
                             DaemonSettings{"127.0.0.1", 0, "America/New_York"});
        Daemon caseDaemon(caseParts);
        caseDaemon.prepare();
        ASSERT_TRUE(caseParts.store.replaceConfig(config).ok());
        if (c.pausedBefore) {
            ASSERT_TRUE(caseParts.store.pauseUntil(adding(caseFakes.clock->now(), 3600)).ok());
        }
        caseDaemon.tick();
        const auto blocked = [&] {
            return answerCount(caseParts.forwarder.respond(dnsQuery("www.example.com"), false)) == 1;
        };
        EXPECT_EQ(blocked(), !c.pausedBefore);

        caseParts.uninstaller.perform(false);
        const std::string lifted = TempRoot::read(casePaths.hostsFile());
        ASSERT_EQ(lifted.find("0.0.0.0"), std::string::npos);
        EXPECT_FALSE(blocked());

        caseFakes.clock->advance(30);
        const fs::path file = caseRoot.write(casePaths.inboxDir() / "cmd-dormant.json",
                                             std::string(R"({"id": "dormant", )") + c.command + "}");
        ASSERT_EQ(::chown(file.c_str(), consoleUID, consoleUID), 0);
        caseDaemon.tick();
        const CommandResponse answer =
            CommandResponse::decode(json::parseFile(casePaths.outboxDir() / "resp-dormant.json"));
        EXPECT_TRUE(answer.ok) << answer.error.value_or("");
        EXPECT_EQ(answer.info, c.info ? std::optional<std::string>(c.info) : std::nullopt);
        EXPECT_EQ(TempRoot::read(casePaths.hostsFile()), lifted);
        EXPECT_FALSE(blocked());

        // The first tick after the dormancy puts the block back (a pause still in force aside).
        caseFakes.clock->advance(120);
        caseDaemon.tick();
        const bool paused = caseParts.store.pausedUntil().has_value();
        EXPECT_EQ(blocked(), !paused);
        EXPECT_EQ(TempRoot::read(casePaths.hostsFile()).find("0.0.0.0 example.com\n") != std::string::npos,
                  !paused);
    }
}

// ---- removeFiles ----

struct RemoveFilesTest : UninstallTest {
    fs::path directory;
    void SetUp() override {
        start();
        directory = paths.outboxDir();
    }
    fs::path aged(const std::string& name, double ageSeconds, bool asDirectory = false) {
        const fs::path entry = directory / name;
        if (asDirectory) {
            fs::create_directories(entry);
        } else {
            root.write(entry, "{}");
        }
        setModified(entry, adding(fakes.clock->now(), -ageSeconds));
        return entry;
    }
};

TEST_F(RemoveFilesTest, RemovesEntriesStrictlyOlderThanTheLimit) {
    struct Case {
        const char* name;
        double age;
        bool directory;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"recent", 100, false, false},
        {"old", 130, false, true},
        {"exactly-the-limit", 120, false, false},
        {"a-fraction-over", 120.6, false, false},  // ages are whole seconds
        {"one-second-over", 121, false, true},
        {"empty-directory", 1000, true, true},
        {"young-directory", 10, true, false},
        {"from-the-future", -500, false, false},
    };
    for (const Case& c : cases) aged(c.name, c.age, c.directory);
    const fs::path full = aged("full-directory", 1000, true);
    root.write(full / "inside", "x");
    setModified(full, adding(fakes.clock->now(), -1000));

    parts->channel.removeStaleFiles();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(present(directory / c.name), !c.removed);
    }
    EXPECT_TRUE(present(full / "inside"));
}

TEST_F(RemoveFilesTest, RemovesAnOldLinkAndNotWhatItPointsAt) {
    const fs::path target = root.write(root.path() / "elsewhere" / "target", "kept");
    setModified(target, adding(fakes.clock->now(), -5000));
    const fs::path outsideDirectory = root.path() / "elsewhere";
    const fs::path fileLink = directory / "file-link";
    const fs::path directoryLink = directory / "directory-link";
    fs::create_symlink(target, fileLink);
    fs::create_symlink(outsideDirectory, directoryLink);
    setModified(fileLink, adding(fakes.clock->now(), -130));
    setModified(directoryLink, adding(fakes.clock->now(), -130));
    // A young link to an old file: the link's own age counts.
    const fs::path youngLink = directory / "young-link";
    fs::create_symlink(target, youngLink);

    parts->channel.removeStaleFiles();

    EXPECT_FALSE(present(fileLink));
    EXPECT_FALSE(present(directoryLink));
    EXPECT_TRUE(present(youngLink));
    EXPECT_EQ(TempRoot::read(target), "kept");
}

TEST_F(RemoveFilesTest, EveryTickCleansOutboxAfter120AndInboxAfter600Seconds) {
    const fs::path response = aged("resp-a.json", 130);
    directory = paths.inboxDir();
    const fs::path youngCommand = aged("cmd-unmatched.txt", 130);
    const fs::path oldCommand = aged("cmd-stale.txt", 601);

    daemon->tick();

    EXPECT_FALSE(present(response));
    EXPECT_TRUE(present(youngCommand));
    EXPECT_FALSE(present(oldCommand));
}

}  // namespace
}  // namespace vantry
