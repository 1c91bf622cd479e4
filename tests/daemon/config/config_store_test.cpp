// The configuration store: loading with recovery, migration of the password hash,
// reloading, overrides and pause at start, and changes that cannot be written.

#include "daemon/config/config_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/atomic_file.hpp"
#include "core/file_transaction.hpp"
#include "core/password_hasher.hpp"
#include "core/pause_state.hpp"
#include "core/secret_store.hpp"
#include "daemon/platform/log_group.hpp"
#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"
#include "support/mount_namespace.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

// Lays out files in a temporary tree, starts a `ConfigStore` on them and compares the values in
// force, the files on disk and the log. The password hash belongs in secret.json and in the
// backup, while config.json only says that one is set; much of the code checks that the three stay
// in step through migration, recovery and failed writes. `start()` builds a new store over
// whatever files are there, so a second call stands for a restart. The full-disk tests work in a
// mount namespace of their own and hand their findings back as text.
constexpr const char* noConfiguration = "no configuration found \u2014 waiting for setup";
constexpr const char* restored = "config.json missing or corrupt \u2014 restored from backup";
constexpr const char* migrating = "migrating the password hash out of config.json into secret.json";

// Password records are costly to make at full strength; one cheap record serves every test.
const PasswordRecord& record() {
    // Made on the first call and kept, so tests can compare a stored password with `record()` and
    // expect equality.
    static const PasswordRecord value = PasswordHasher::makeRecord("correct horse", 1000);
    return value;
}

// Carries the password record, so writing this value straight to config.json gives a file with the
// hash still inside, which the store has to migrate. `publicCopy()` gives the form without it.
StoredConfig configured() {
    StoredConfig config = StoredConfig::empty();
    config.password = record();
    config.blocklist = {"example.com"};
    return config;
}

struct ConfigStoreTest : ::testing::Test {
    TempRoot root;
    FakePlatform fakes;
    LogRecorder logs;
    std::unique_ptr<ConfigStore> store;

    // The directory exists before the store does, so a test can put files there ahead of
    // `start()`.
    void SetUp() override { std::filesystem::create_directories(paths().supportDir()); }
    const VantryPaths& paths() const { return root.paths(); }
    // The store as the daemon's start-up leaves it.
    ConfigStore& start() {
        // Assigning destroys the previous store. A reference returned by an earlier `start()` is
        // dangling from here on; go through `store` instead. The calendar is UTC, which the day
        // keys built in the tests rely on.
        store =
            std::make_unique<ConfigStore>(paths(), *fakes.clock, [] { return Calendar::named("Etc/UTC"); });
        store->ensureDirectories();
        store->load();
        return *store;
    }
    // Reads the raw JSON, since whether a key is present in the file cannot be told from the
    // decoded configuration.
    json::Json configJson() const { return json::parseFile(paths().configFile()); }
};

TEST_F(ConfigStoreTest, DirectoriesGetTheirModesAtEveryStart) {
    // The inbox starts with too wide a mode and the log file already exists, so start-up has to
    // correct what it finds and not only create what is absent.
    std::filesystem::create_directories(paths().inboxDir());
    ::chmod(paths().inboxDir().c_str(), 0777);
    root.write(paths().logFile(), "old log\n");
    start();
    // Mode 01733 lets others put files into the inbox but not list it, and the sticky bit keeps
    // them from removing files they do not own.
    const std::vector<std::pair<std::filesystem::path, unsigned>> expected = {
        {paths().supportDir(), 0755}, {paths().inboxDir(), 01733}, {paths().outboxDir(), 0755},
        {paths().logDir(), 0755},     {paths().statsDir(), 0700},  {paths().logFile(), 0640}};
    for (const auto& [path, mode] : expected) {
        SCOPED_TRACE(path);
        EXPECT_EQ(modeOf(path), mode);
    }
    struct stat status {};
    ASSERT_EQ(::stat(paths().logFile().c_str(), &status), 0);
    // Giving a file to a group one is not a member of takes root, so the group is checked only in
    // a root run.
    if (::geteuid() == 0) {
        EXPECT_EQ(status.st_gid, systemLogGroup());
    }
}

TEST_F(ConfigStoreTest, FreshInstallationLogsWaitingOnceAndNeverRetries) {
    ConfigStore& d = start();
    EXPECT_EQ(d.config(), StoredConfig::empty());
    // With neither config.json nor a backup, the message from the start is the only one: a file
    // that is still absent does not cause another attempt.
    for (int i = 0; i < 3; ++i) d.reloadIfChanged();
    EXPECT_EQ(logs.count(noConfiguration), 1u);
}

TEST_F(ConfigStoreTest, DeletedConfigIsRestoredFromTheBackupWithinOneTick) {
    // No backup is written here. The store makes it during `start()`, when it also moves the hash
    // out of config.json.
    configured().write(paths().configFile(), {.mode = 0644});
    ConfigStore& d = start();
    ASSERT_TRUE(d.config().isConfigured());
    std::filesystem::remove(paths().configFile());
    d.reloadIfChanged();
    EXPECT_TRUE(logs.contains(restored));
    // Equality includes the password, although the restored config.json holds only the mark that
    // one is set.
    EXPECT_EQ(d.config(), configured());
    // config.json may be read by everyone because it holds no hash; the backup and secret.json
    // hold one and are for the owner only.
    EXPECT_EQ(modeOf(paths().configFile()), 0644u);
    EXPECT_EQ(modeOf(paths().backupFile()), 0600u);
    EXPECT_EQ(modeOf(paths().secretFile()), 0600u);
    EXPECT_FALSE(configJson().contains("password"));
    EXPECT_EQ(configJson()["passwordConfigured"], true);
    logs.clear();
    d.reloadIfChanged();  // its own write is not reloaded
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(ConfigStoreTest, UnusableConfigWithoutBackupIsSaidOnceAndRetriedWhenTheFileChanges) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"broken", [&] { root.write(paths().configFile(), "{ not json"); }},
        // What a purge leaves while the service keeps running.
        {"purged", [&] { std::filesystem::remove(paths().configFile()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configured().write(paths().configFile(), {.mode = 0644});
        ConfigStore& d = start();
        // `start()` has just made a backup, so it is removed afterwards; otherwise the spoilt file
        // would simply be restored.
        std::filesystem::remove(paths().backupFile());
        c.spoil();
        logs.clear();
        for (int i = 0; i < 3; ++i) d.reloadIfChanged();
        EXPECT_EQ(logs.count(noConfiguration), 1u);
        // The last good configuration is not kept in force once both files are unusable.
        EXPECT_EQ(d.config(), StoredConfig::empty());

        configured().write(paths().configFile(), {.mode = 0644});
        // UTIME_OMIT leaves the access time alone. The modification time is set explicitly, so the
        // store sees a change even if the file was rewritten within one step of the file system's
        // clock.
        const timespec times[2] = {{0, UTIME_OMIT}, {1'900'000'000, 0}};
        ::utimensat(AT_FDCWD, paths().configFile().c_str(), times, 0);
        EXPECT_TRUE(d.reloadIfChanged());
        EXPECT_TRUE(d.config().isConfigured());
    }
}

TEST_F(ConfigStoreTest, ChangesThatCannotBeWrittenAreRefusedAndLeaveTheValueInForce) {
    configured().write(paths().configFile(), {.mode = 0644});
    ConfigStore& d = start();
    const StoredConfig before = d.config();
    const uint64_t revision = d.configRevision();
    // A file where the support directory was: every write in it fails.
    std::filesystem::rename(paths().supportDir(), root.path() / "moved");
    root.write(paths().supportDir(), "not a directory");

    StoredConfig changed = before;
    changed.blocklist.push_back("more.example");
    EXPECT_FALSE(d.replaceConfig(changed).ok());
    EXPECT_EQ(d.config(), before);
    EXPECT_EQ(d.configRevision(), revision);
    EXPECT_FALSE(d.pauseUntil(adding(fakes.clock->now(), 600)).ok());
    EXPECT_FALSE(d.pausedUntil().has_value());
    EXPECT_FALSE(d.replaceConfig(changed, true).ok());
    EXPECT_TRUE(logs.contains("ERROR writing config: Not a directory"));
    // Additions in place are taken back: when they cannot be written, and when the one
    // making them stops half-way.
    const auto addOne = [](BlocklistAdditions& additions) { additions.add({"more.example"}, {}); };
    EXPECT_FALSE(d.addToBlocklists(addOne).ok());
    EXPECT_EQ(d.config(), before);
    std::filesystem::remove(paths().supportDir());
    std::filesystem::rename(root.path() / "moved", paths().supportDir());
    EXPECT_THROW(d.addToBlocklists([&](BlocklistAdditions& additions) {
        addOne(additions);
        throw std::runtime_error("stopped half-way");
    }),
                 std::runtime_error);
    EXPECT_EQ(d.config(), before);
    EXPECT_EQ(d.configRevision(), revision);
    EXPECT_TRUE(d.addToBlocklists(addOne).ok());
    EXPECT_EQ(StoredConfig::load(paths().configFile()).blocklist.back(), "more.example");
    EXPECT_EQ(d.configRevision(), revision + 1);
}

TEST_F(ConfigStoreTest, PasswordHashMovesOutOfConfigIntoSecret) {
    struct Case {
        const char* name;
        std::optional<PasswordRecord> secret;
    };
    // Differs from the first record only in its iteration count. That is enough for the
    // comparison, and the record is never used to check a password.
    PasswordRecord other = record();
    other.iterations = 2000;
    for (const Case& c : {Case{"no secret.json", std::nullopt}, Case{"different secret.json", other}}) {
        SCOPED_TRACE(c.name);
        // Clears the secret.json left by the case before, which would otherwise win in this one.
        std::filesystem::remove_all(paths().supportDir());
        logs.clear();
        std::filesystem::create_directories(paths().supportDir());
        configured().write(paths().configFile(), {.mode = 0644});  // the record inside config.json
        if (c.secret) SecretStore::write(*c.secret, paths().secretFile());
        ConfigStore& d = start();
        // When both files hold a record, the one in secret.json wins over the one in config.json.
        const PasswordRecord winner = c.secret.value_or(record());
        EXPECT_TRUE(logs.contains(migrating));
        EXPECT_EQ(d.config().password, winner);
        EXPECT_EQ(SecretStore::load(paths().secretFile()), winner);
        EXPECT_EQ(modeOf(paths().secretFile()), 0600u);
        EXPECT_FALSE(configJson().contains("password"));
        EXPECT_EQ(configJson()["passwordConfigured"], true);
        // The backup gets the winning record too, so a later recovery does not bring back the
        // losing one.
        EXPECT_EQ(StoredConfig::load(paths().backupFile()).password, winner);
    }
}

TEST_F(ConfigStoreTest, HandEditIsAdoptedSilentlyAndLeavesOverridesAndPauseAlone) {
    configured().write(paths().configFile(), {.mode = 0644});
    const Moment pauseEnd = adding(fakes.clock->now(), 600);
    PauseState{pauseEnd}.write(paths().pauseFile());
    OverrideSheet sheet;
    // Today's entry, because older ones can be pruned at start and this one has to survive for the
    // comparison.
    sheet.addDelay(10, Uuid::random(), OverrideSheet::dayKey(fakes.clock->now(), Calendar::named("Etc/UTC")));
    sheet.write(paths().overridesFile());
    ConfigStore& d = start();
    const OverrideSheet overridesBefore = d.overrides();
    // The start logged the migration of the hash; the check for silence concerns the reload alone.
    logs.clear();

    // An edited config.json has no hash in it, so the reload must join it with the record from
    // secret.json.
    StoredConfig edited = configured().publicCopy();
    edited.blocklist = {"example.org"};
    fakes.clock->advance(2);
    edited.write(paths().configFile(), {.mode = 0644});
    // Make sure the modification time differs even on coarse file systems.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'900'000'000, 0}};
    ::utimensat(AT_FDCWD, paths().configFile().c_str(), times, 0);
    d.reloadIfChanged();
    EXPECT_EQ(d.config().blocklist, std::vector<std::string>{"example.org"});
    EXPECT_EQ(d.config().password, record());  // still from secret.json
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_EQ(d.overrides(), overridesBefore);
    // The pause comes back from its file in whole seconds, so the expected end is rounded down as
    // well.
    EXPECT_EQ(d.pausedUntil(), std::chrono::floor<std::chrono::seconds>(pauseEnd));
}

TEST_F(ConfigStoreTest, PastPauseIsDroppedAndOldOverridesPrunedAtStart) {
    // One second in the past is enough for the pause to be dropped.
    PauseState{adding(fakes.clock->now(), -1)}.write(paths().pauseFile());
    const Calendar calendar = Calendar::named("Etc/UTC");
    OverrideSheet sheet;
    const Uuid window = Uuid::random();
    // Both entries are for the same window, so only the day can decide which one goes: seven days
    // ago is pruned and today is kept.
    sheet.addDelay(15, window, OverrideSheet::dayKey(adding(fakes.clock->now(), -7 * 86400), calendar));
    sheet.addDelay(5, window, OverrideSheet::dayKey(fakes.clock->now(), calendar));
    sheet.write(paths().overridesFile());

    ConfigStore& d = start();
    EXPECT_FALSE(d.pausedUntil().has_value());
    EXPECT_FALSE(std::filesystem::exists(paths().pauseFile()));
    ASSERT_EQ(d.overrides().overrides.size(), 1u);
    EXPECT_EQ(d.overrides().overrides[0].delayMinutes, 5);
    // Pruning is written back to the file and not only done in memory.
    EXPECT_EQ(OverrideSheet::load(paths().overridesFile()), d.overrides());
}

// The support directory on a small file system of its own, filled until only
// `freePages` pages are left once the store has started; `body` then reports.
std::optional<std::string> onNearlyFullDisk(ConfigStoreTest& test, size_t freePages,
                                            const std::function<std::string(ConfigStore&)>& body) {
    return inOwnMountNamespace([&]() -> std::string {
        // Read before the mount, which hides the files already in the directory; they are then
        // written again on the new file system.
        const StoredConfig before = StoredConfig::decode(json::parseFile(test.paths().configFile()));
        if (!mountSmallTmpfs(test.paths().supportDir(), 512 * 1024)) return "tmpfs mount failed";
        before.write(test.paths().configFile(), {.mode = 0644});
        if (before.password) SecretStore::write(*before.password, test.paths().secretFile());
        // Started before the disk is filled, because the start itself writes files while moving
        // the hash out of config.json.
        ConfigStore& store = test.start();
        fillLeavingPages(test.paths().supportDir(), freePages);
        return body(store);
    });
}

// A new password refused for want of room (secret.json fits, config.json does not)
// is not in force, neither now nor after a restart: the old one still opens.
TEST_F(ConfigStoreTest, RefusedPasswordChangeOnAFullDiskStaysRefusedAfterARestart) {
    StoredConfig old = configured();
    for (int i = 0; i < 400; ++i) old.blocklist.push_back("site" + std::to_string(i) + ".example");
    old.write(paths().configFile(), {.mode = 0644});
    SecretStore::write(*old.password, paths().secretFile());
    const PasswordRecord newer = PasswordHasher::makeRecord("battery staple", 1000);

    const std::optional<std::string> report = onNearlyFullDisk(*this, 1, [&](ConfigStore& d) -> std::string {
        StoredConfig changed = d.config();
        changed.password = newer;
        const bool refused = !d.replaceConfig(changed).ok();
        std::string result = std::string(refused ? "refused" : "made");
        // What was staged of a refused change is gone with it.
        for (const auto& entry : std::filesystem::directory_iterator(paths().supportDir())) {
            if (entry.path().filename().string().starts_with(FileTransaction::stagedPrefix))
                result += ", staged left";
        }
        result += d.config().password == old.password ? ", old in force" : ", new in force";
        start();  // a crash and a restart
        result += store->config().password == old.password ? ", old after restart" : ", new after restart";
        return result;
    });
    if (!report) GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_EQ(*report, "refused, old in force, old after restart");
}

// With config.json corrupt and no room to write it again, the restored configuration is in force
// and said so once, not at every tick; once there is room, config.json is written again.
TEST_F(ConfigStoreTest, ARestoreThatCannotBeWrittenIsSaidOnceAndWrittenWhenThereIsRoom) {
    StoredConfig old = configured();
    for (int i = 0; i < 400; ++i) old.blocklist.push_back("site" + std::to_string(i) + ".example");
    old.write(paths().configFile(), {.mode = 0644});
    SecretStore::write(*old.password, paths().secretFile());
    const std::optional<std::string> report = onNearlyFullDisk(*this, 0, [&](ConfigStore& d) -> std::string {
        // Shorter than it was: rewritten in place, no room needed.
        std::filesystem::resize_file(paths().configFile(), 1);
        for (int tick = 0; tick < 5; ++tick) d.reloadIfChanged();
        std::string result = d.config().blocklist == old.blocklist ? "restored" : "not restored";
        result += ", said " + std::to_string(logs.count(restored)) + " time(s)";
        size_t errors = 0;
        for (const std::string& line : logs.lines())
            errors += line.starts_with("ERROR writing config") ? 1 : 0;
        result += ", " + std::to_string(errors) + " error(s)";
        for (const auto& entry : std::filesystem::directory_iterator(paths().supportDir())) {
            if (entry.path().filename().string().starts_with("filler-"))
                std::filesystem::remove(entry.path());
        }
        d.reloadIfChanged();
        d.reloadIfChanged();
        result += logs.count("config.json written again from the restored configuration") == 1
                      ? ", written again"
                      : ", not written";
        result += StoredConfig::load(paths().configFile()).blocklist == old.blocklist ? ", readable"
                                                                                      : ", unreadable";
        return result;
    });
    if (!report) GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_EQ(*report, "restored, said 1 time(s), 1 error(s), written again, readable");
}

// An addition answered as made, on a disk with room for config.json but not for its
// larger backup, survives the loss of config.json: recovery from the backup keeps it.
TEST_F(ConfigStoreTest, AcknowledgedChangeSurvivesRecoveryFromTheBackup) {
    // Sized so that the new config.json ends just short of a page boundary and the
    // backup, which also holds the password record, needs one page more.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t target = 3 * page - 20;
    const auto withAddition = [](StoredConfig c) {
        c.blocklist.push_back("ackd.example");
        return c;
    };
    const auto publicSize = [&](const StoredConfig& c) {
        return json::encode(withAddition(c).publicCopy().encode()).size();
    };
    // A name of exactly `length` characters, in labels a domain may have.
    const auto domainOfLength = [](size_t length) {
        std::string name = "pad.example";
        while (name.size() < length) name.insert(0, name.size() + 2 <= length ? "p." : "p");
        return name;
    };
    StoredConfig old = configured();
    for (int i = 0; publicSize(old) < target - 300; ++i)
        old.blocklist.push_back("filler" + std::to_string(i) + ".example");
    old.blocklist.push_back(domainOfLength(20));
    const size_t measured = publicSize(old);
    old.blocklist.back() = domainOfLength(20 + target - measured);
    const StoredConfig added = withAddition(old);
    ASSERT_EQ(json::encode(added.publicCopy().encode()).size(), target);
    ASSERT_GT(json::encode(added.encode()).size(), 3 * page);
    old.write(paths().configFile(), {.mode = 0644});
    SecretStore::write(*old.password, paths().secretFile());

    const std::optional<std::string> report = onNearlyFullDisk(*this, 3, [&](ConfigStore& d) -> std::string {
        const bool made = d.replaceConfig(added).ok();
        std::filesystem::remove(paths().configFile());  // lost, or spoiled
        start();
        const auto& list = store->config().blocklist;
        const bool kept = std::find(list.begin(), list.end(), "ackd.example") != list.end();
        if (made) return kept ? "made and kept" : "made and lost";
        return kept ? "refused and in force" : "refused and not in force";
    });
    if (!report) GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_TRUE(*report == "made and kept" || *report == "refused and not in force") << *report;
}

// A change interrupted after it was committed is completed at the next start, and
// one interrupted before leaves nothing behind.
TEST_F(ConfigStoreTest, InterruptedChangeIsCompletedOrForgottenAtStart) {
    configured().write(paths().configFile(), {.mode = 0644});
    SecretStore::write(*configured().password, paths().secretFile());
    StoredConfig changed = configured();
    changed.password = PasswordHasher::makeRecord("battery staple", 1000);
    changed.blocklist.push_back("new.example");
    const auto stage = [&](const std::string& name, const std::string& content) {
        root.write(paths().supportDir() / name, content);
    };
    // The uncommitted case has to come first, as it expects the old files, which the committed one
    // replaces for good.
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "not committed");
        // What a change leaves when the process dies before its renames.
        stage(".vantry-staged-00000000000000a1", json::encode(changed.password->encode()));
        // config.json gets the copy without the hash, while the backup staged next gets the whole
        // configuration.
        stage(".vantry-staged-00000000000000a2", json::encode(changed.publicCopy().encode()));
        stage(".vantry-staged-00000000000000a3", json::encode(changed.encode()));
        if (committed) {
            // The journal is what marks the change as committed. With it, the start carries out
            // the listed renames; without it, the staged files are discarded.
            stage(".vantry-journal",
                  json::encode({{"renames",
                                 {{{"from", ".vantry-staged-00000000000000a1"}, {"to", "secret.json"}},
                                  {{"from", ".vantry-staged-00000000000000a2"}, {"to", "config.json"}},
                                  {{"from", ".vantry-staged-00000000000000a3"}, {"to", ".config.bak"}}}}}));
        }
        ConfigStore& d = start();
        EXPECT_EQ(d.config().blocklist, committed ? changed.blocklist : configured().blocklist);
        EXPECT_EQ(d.config().password, committed ? changed.password : configured().password);
        for (const auto& entry : std::filesystem::directory_iterator(paths().supportDir())) {
            // The prefix covers the staged files and the journal alike, so neither may remain,
            // whichever way the change went.
            EXPECT_FALSE(entry.path().filename().string().starts_with(".vantry-")) << entry.path();
        }
    }
}

}  // namespace
}  // namespace vantry
