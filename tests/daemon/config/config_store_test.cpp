// The configuration store: loading with recovery, migration of the password hash,
// reloading, overrides and pause at start, and changes that cannot be written.

#include "daemon/config/config_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/atomic_file.hpp"
#include "core/password_hasher.hpp"
#include "core/pause_state.hpp"
#include "core/secret_store.hpp"
#include "daemon/platform/log_group.hpp"
#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

constexpr const char* noConfiguration = "no configuration found \u2014 waiting for setup";
constexpr const char* restored = "config.json missing or corrupt \u2014 restored from backup";
constexpr const char* migrating = "migrating the password hash out of config.json into secret.json";

// Password records are costly to make at full strength; one cheap record serves every test.
const PasswordRecord& record() {
    static const PasswordRecord value = PasswordHasher::makeRecord("correct horse", 1000);
    return value;
}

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

    void SetUp() override { std::filesystem::create_directories(paths().supportDir()); }
    const VantryPaths& paths() const { return root.paths(); }
    // The store as the daemon's start-up leaves it.
    ConfigStore& start() {
        store =
            std::make_unique<ConfigStore>(paths(), *fakes.clock, [] { return Calendar::named("Etc/UTC"); });
        store->ensureDirectories();
        store->load();
        return *store;
    }
    json::Json configJson() const { return json::parseFile(paths().configFile()); }
};

TEST_F(ConfigStoreTest, DirectoriesGetTheirModesAtEveryStart) {
    std::filesystem::create_directories(paths().inboxDir());
    ::chmod(paths().inboxDir().c_str(), 0777);
    root.write(paths().logFile(), "old log\n");
    start();
    const std::vector<std::pair<std::filesystem::path, unsigned>> expected = {
        {paths().supportDir(), 0755}, {paths().inboxDir(), 01733}, {paths().outboxDir(), 0755},
        {paths().logDir(), 0755},     {paths().statsDir(), 0700},  {paths().logFile(), 0640}};
    for (const auto& [path, mode] : expected) {
        SCOPED_TRACE(path);
        EXPECT_EQ(modeOf(path), mode);
    }
    struct stat status {};
    ASSERT_EQ(::stat(paths().logFile().c_str(), &status), 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(status.st_gid, systemLogGroup());
    }
}

TEST_F(ConfigStoreTest, FreshInstallationLogsWaitingOnceAndNeverRetries) {
    ConfigStore& d = start();
    EXPECT_EQ(d.config(), StoredConfig::empty());
    for (int i = 0; i < 3; ++i) d.reloadIfChanged();
    EXPECT_EQ(logs.count(noConfiguration), 1u);
}

TEST_F(ConfigStoreTest, DeletedConfigIsRestoredFromTheBackupWithinOneTick) {
    configured().write(paths().configFile(), {.mode = 0644});
    ConfigStore& d = start();
    ASSERT_TRUE(d.config().isConfigured());
    std::filesystem::remove(paths().configFile());
    d.reloadIfChanged();
    EXPECT_TRUE(logs.contains(restored));
    EXPECT_EQ(d.config(), configured());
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
        std::filesystem::remove(paths().backupFile());
        c.spoil();
        logs.clear();
        for (int i = 0; i < 3; ++i) d.reloadIfChanged();
        EXPECT_EQ(logs.count(noConfiguration), 1u);
        EXPECT_EQ(d.config(), StoredConfig::empty());

        configured().write(paths().configFile(), {.mode = 0644});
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
    EXPECT_TRUE(d.replaceConfig(changed).has_value());
    EXPECT_EQ(d.config(), before);
    EXPECT_EQ(d.configRevision(), revision);
    EXPECT_TRUE(d.pauseUntil(adding(fakes.clock->now(), 600)).has_value());
    EXPECT_FALSE(d.pausedUntil().has_value());
    EXPECT_TRUE(d.clearOverrides().has_value());
    EXPECT_TRUE(logs.contains("ERROR writing config: Not a directory"));
}

TEST_F(ConfigStoreTest, PasswordHashMovesOutOfConfigIntoSecret) {
    struct Case {
        const char* name;
        std::optional<PasswordRecord> secret;
    };
    PasswordRecord other = record();
    other.iterations = 2000;
    for (const Case& c : {Case{"no secret.json", std::nullopt}, Case{"different secret.json", other}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(paths().supportDir());
        logs.clear();
        std::filesystem::create_directories(paths().supportDir());
        configured().write(paths().configFile(), {.mode = 0644});  // the record inside config.json
        if (c.secret) SecretStore::write(*c.secret, paths().secretFile());
        ConfigStore& d = start();
        const PasswordRecord winner = c.secret.value_or(record());
        EXPECT_TRUE(logs.contains(migrating));
        EXPECT_EQ(d.config().password, winner);
        EXPECT_EQ(SecretStore::load(paths().secretFile()), winner);
        EXPECT_EQ(modeOf(paths().secretFile()), 0600u);
        EXPECT_FALSE(configJson().contains("password"));
        EXPECT_EQ(configJson()["passwordConfigured"], true);
        EXPECT_EQ(StoredConfig::load(paths().backupFile()).password, winner);
    }
}

TEST_F(ConfigStoreTest, HandEditIsAdoptedSilentlyAndLeavesOverridesAndPauseAlone) {
    configured().write(paths().configFile(), {.mode = 0644});
    const Moment pauseEnd = adding(fakes.clock->now(), 600);
    PauseState{pauseEnd}.write(paths().pauseFile());
    OverrideSheet sheet;
    sheet.addDelay(10, Uuid::random(), OverrideSheet::dayKey(fakes.clock->now(), Calendar::named("Etc/UTC")));
    sheet.write(paths().overridesFile());
    ConfigStore& d = start();
    const OverrideSheet overridesBefore = d.overrides();
    logs.clear();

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
    EXPECT_EQ(d.pausedUntil(), std::chrono::floor<std::chrono::seconds>(pauseEnd));
}

TEST_F(ConfigStoreTest, PastPauseIsDroppedAndOldOverridesPrunedAtStart) {
    PauseState{adding(fakes.clock->now(), -1)}.write(paths().pauseFile());
    const Calendar calendar = Calendar::named("Etc/UTC");
    OverrideSheet sheet;
    const Uuid window = Uuid::random();
    sheet.addDelay(15, window, OverrideSheet::dayKey(adding(fakes.clock->now(), -7 * 86400), calendar));
    sheet.addDelay(5, window, OverrideSheet::dayKey(fakes.clock->now(), calendar));
    sheet.write(paths().overridesFile());

    ConfigStore& d = start();
    EXPECT_FALSE(d.pausedUntil().has_value());
    EXPECT_FALSE(std::filesystem::exists(paths().pauseFile()));
    ASSERT_EQ(d.overrides().overrides.size(), 1u);
    EXPECT_EQ(d.overrides().overrides[0].delayMinutes, 5);
    EXPECT_EQ(OverrideSheet::load(paths().overridesFile()), d.overrides());
}

}  // namespace
}  // namespace vantry
