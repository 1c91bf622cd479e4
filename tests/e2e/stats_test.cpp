// The real daemon counting blocked DNS queries and a pause into today's
// statistics file, handed to the user at the console.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_file.hpp"
#include "core/calendar.hpp"
#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/device_identity.hpp"
#include "core/minute_deduper.hpp"
#include "core/password_hasher.hpp"
#include "core/secret_store.hpp"
#include "core/stats_files.hpp"
#include "core/stored_config.hpp"
#include "daemon/stats/stats_recorder.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

class StatsTest : public SandboxTest {
  protected:
    // A configuration blocking `sites` with a password, as the app leaves it after setup.
    void configure(const std::vector<std::string>& sites) const {
        const VantryPaths& paths = sandbox->paths();
        StoredConfig config = StoredConfig::empty();
        config.blocklist = sites;
        config.passwordConfigured = true;
        fs::create_directories(paths.supportDir());
        SecretStore::write(PasswordHasher::makeRecord(password, 1000), paths.secretFile());
        FileAttributes readable;
        readable.mode = 0644;
        config.write(paths.configFile(), readable);
    }

    // Drops a command into the inbox as the console user's, as the app does.
    void send(const CommandEnvelope& command) const {
        const VantryPaths& paths = sandbox->paths();
        const fs::path staged = sandbox->root() / "tmp" / ("cmd-" + command.id + ".json");
        FileAttributes owned;
        owned.mode = 0644;
        owned.owner = consoleUserId;
        owned.group = consoleUserId;
        writeFileAtomically(staged, json::encode(command.encode()), owned);
        fs::rename(staged, paths.inboxDir() / staged.filename());
    }

    std::optional<CommandResponse> response(const std::string& id) const {
        const fs::path file = sandbox->paths().outboxDir() / ("resp-" + id + ".json");
        if (!sandbox->waitFor([&] { return fs::exists(file); }, 20)) return std::nullopt;
        return CommandResponse::decode(json::parseFile(file));
    }

    const std::string password = "correct horse";
};

TEST_F(StatsTest, BlockedQueriesAndAPauseReachTodaysFileOwnedByTheConsoleUser) {
    const VantryPaths& paths = sandbox->paths();
    sandbox->setConsoleOwner(consoleUserId);
    configure({"blocked.example"});
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("DNS forwarder listening on 127.0.0.1:53", 20))
        << sandbox->daemonOutput();
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();

    // Queries for one site, under several names: one count per clock minute.
    const int64_t firstMinute = MinuteDeduper::minuteNumber(wallClockNow());
    for (const char* name : {"x.blocked.example", "www.blocked.example", "deep.x.blocked.example"}) {
        const CommandResult answer = sandbox->runBesideDaemon({"kdig", "@127.0.0.1", "+short", name});
        ASSERT_EQ(answer.exitStatus, 0) << answer.err;
        EXPECT_EQ(answer.out, "0.0.0.0\n") << name;
    }
    const int64_t minutesSpanned = MinuteDeduper::minuteNumber(wallClockNow()) - firstMinute + 1;

    // The heartbeat (every 15 ticks) writes them out. Queries that arrive while the
    // first tick still runs are written by that tick's heartbeat, before any time in
    // focus has passed; the next heartbeat credits it.
    const Calendar calendar = Calendar::current();
    std::optional<DailyStats> today;
    const auto readToday = [&] {
        today = StatsFiles::readDay(paths.statsDir(), calendar.dayKey(wallClockNow()));
        return today.has_value();
    };
    ASSERT_TRUE(sandbox->waitFor(
        [&] {
            return readToday() && today->blockedConnections.count("blocked.example") &&
                   today->focusSeconds > 0;
        },
        45))
        << sandbox->daemonOutput();
    EXPECT_GE(today->blockedConnections.at("blocked.example"), 1);
    EXPECT_LE(today->blockedConnections.at("blocked.example"), minutesSpanned);
    EXPECT_EQ(today->blockedConnections.size(), 1u);
    EXPECT_EQ(today->pauses, 0);
    EXPECT_GT(today->focusSeconds, 0);  // every tick in focus is credited
    EXPECT_GT(today->updatedAt, Moment{});

    const fs::path file = paths.statsDir() / StatsFiles::fileName(today->day);
    const json::Json stored = json::parseFile(file);
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "appsQuit", "blockedConnections", "breakSamples", "breakSamplesOnBlocked", "breakSeconds",
                  "breaksEndedEarly", "day", "deviceID", "focusSeconds", "pausedSeconds", "pauses",
                  "postponedMinutes", "postponements", "schemaVersion", "tabsClosed", "updatedAt"}));

    // The digest of the sandbox's machine id (a copy of this machine's).
    std::string machineId;
    try {
        machineId = sandbox->read("/etc/machine-id");
    } catch (const std::exception&) {
        // No machine id: only the fallback identifier's length can be checked below.
    }
    machineId = machineId.substr(0, machineId.find_first_of(" \t\r\n"));
    if (!machineId.empty()) {
        EXPECT_EQ(today->deviceID, DeviceIdentity::digest(machineId));
    } else {
        EXPECT_EQ(today->deviceID.size(), 64u);
    }

    for (const auto& [path, mode] :
         std::vector<std::pair<fs::path, unsigned>>{{file, 0600}, {paths.statsDir(), 0700}}) {
        SCOPED_TRACE(path);
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, consoleUserId);
        EXPECT_EQ(status.st_gid, 0u);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }

    // A pause is counted and written at once, next to the counts already there.
    CommandEnvelope pause;
    pause.id = "stats-pause";
    pause.action = CommandAction::pause;
    pause.password = password;
    pause.pauseMinutes = 5;
    send(pause);
    const std::optional<CommandResponse> answer = response(pause.id);
    ASSERT_TRUE(answer.has_value()) << sandbox->daemonOutput();
    EXPECT_TRUE(answer->ok) << answer->error.value_or("");
    ASSERT_TRUE(sandbox->waitFor([&] { return readToday() && today->pauses == 1; }, 10))
        << sandbox->daemonOutput();
    EXPECT_TRUE(today->blockedConnections.count("blocked.example"));
}

}  // namespace
}  // namespace vantry::e2e
