#pragma once

// The one object of the running daemon. It owns every long-lived piece of state
// and every worker, and runs the tick loop on the main thread. Its members live
// in several files by concern:
//   daemon.cpp            construction, start-up, loop, resume, signals, shutdown
//   config_store.cpp      directories, config.json / secret.json / backup, overrides, pause
//   enforcement.cpp       DNS reconciliation, the enforcement pass, hosts file, cache flush
//   heartbeat.cpp         state.json, override pruning, statistics flush
//   inbox.cpp             setup token, command files, responses, password check
//   command_handlers.cpp  the command dispatch table and the configuration commands
//   schedule_commands.cpp postponing and ending breaks, pausing and resuming
//   uninstall.cpp         uninstalling, dormancy and the inbox/outbox clean-up

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/calendar.hpp"
#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/daily_stats.hpp"
#include "core/moment.hpp"
#include "core/override_sheet.hpp"
#include "core/phase_time_accumulator.hpp"
#include "core/schedule_engine.hpp"
#include "core/stored_config.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/platform/platform.hpp"
#include "daemon/lifecycle/signal_watcher.hpp"

namespace vantry {

class DNSForwarder;
class DNSInterceptor;
class ProcessBlocker;
class ResolverDirectory;
class StatsRecorder;

// Where the forwarder listens and which zone the schedule uses. The daemon always
// uses the defaults; tests pick another port so they never touch the machine's
// port 53, and a fixed zone so schedules are reproducible.
struct DaemonSettings {
    std::string dnsListenAddress = "127.0.0.1";
    uint16_t dnsPort = 53;
    std::optional<std::string> timeZone;  // absent: the machine's zone
};

class Daemon {
public:
    // 2^62 − 1: a counter holding it is past any threshold, and one more cannot overflow.
    static constexpr int64_t dueAtOnce = (int64_t(1) << 62) - 1;
    static constexpr double tickInterval = 2.0;
    static constexpr int64_t heartbeatEveryTicks = 15;
    static constexpr int64_t forwarderRetryEveryTicks = 15;
    static constexpr double resumeGapSeconds = 10.0;
    static constexpr double outboxAgeLimit = 120;
    static constexpr double inboxAgeLimit = 600;

    Daemon(const VantryPaths& paths, Platform& platform, DaemonSettings settings = {});
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // ---- Lifecycle (daemon.cpp) ----
    // Starts everything and loops forever; the process ends in `shutdown`.
    [[noreturn]] void run();
    // Start-up before the signal handlers: the start line, directories, configuration, overrides, pause.
    void prepare();
    void installSignalHandlers();
    void startForwarder();
    // Connects the process blocker's terminations to the statistics.
    void connectTerminationCallback();
    void noticeResume();
    void tick();
    // One loop iteration: resume check, tick, stamp, sleep.
    void loopOnce();
    // Flushes statistics, hands VPN resolvers back, logs and ends the process with status 0.
    [[noreturn]] void shutdown();

    // ---- Configuration store (config_store.cpp) ----
    void ensureDirectories();
    void makeDirectory(const std::filesystem::path& location, mode_t mode);
    void loadConfigWithRecovery();
    void loadOverrides();
    void loadPause();
    void reloadConfigIfChanged();
    std::optional<Moment> modificationDate(const std::filesystem::path& location) const;
    void persistConfig();
    void writeBackup();
    void persistOverrides();
    void persistPause();

    // ---- Enforcement pass (enforcement.cpp) ----
    void reconcileDNS();
    void enforce();
    bool enforceHosts(size_t names, Moment now);  // writes _hostsBlock, made for `names` names
    void flushDNS();
    int runProcess(const ProgramCall& call);

    // ---- Heartbeat (heartbeat.cpp) ----
    void heartbeatIfDue();

    // ---- Command channel (inbox.cpp, command_handlers.cpp, schedule_commands.cpp) ----
    static constexpr size_t largestCommandFile = 65536;
    static constexpr size_t longestSafeID = 64;
    static constexpr double failedAttemptWindow = 60;
    static constexpr size_t failedAttemptsAllowed = 5;
    static constexpr double wrongPasswordDelay = 1;
    static constexpr size_t setupTokenBytes = 32;
    static constexpr size_t shortestPassword = 8;
    static constexpr size_t longestFocusName = 40;
    static constexpr int64_t longestPostponement = 720;

    // Why a command file was dropped without an answer.
    struct ReadRefusal {
        std::string reason;
    };
    // The bytes of a command file that passed every check, and its owner.
    struct CommandFile {
        std::string bytes;
        uid_t owner = 0;
    };

    // Issues, checks or withdraws the one-time setup token; never fails.
    void ensureSetupToken();
    // Reads, authorises and answers every waiting command file; never fails.
    void processInbox();
    std::variant<CommandFile, ReadRefusal> readCommandFile(const std::filesystem::path& location) const;
    // Writes "resp-" + safe id + ".json" to the outbox, or nothing when the id has
    // no safe form; never fails.
    void writeResponse(const CommandResponse& response);
    // Compares the whole length whatever the contents.
    static bool constantTimeEquals(std::string_view a, std::string_view b);
    // Forgets failed attempts older than the window; true while fewer than the limit remain.
    bool allowAttempt();
    // The one place where commands change the daemon's state; never fails.
    CommandResponse handle(const CommandEnvelope& envelope);

    // ---- Uninstall (uninstall.cpp) ----
    void performUninstall(bool purge);
    void removeFiles(const std::filesystem::path& directory, double olderThanSeconds);

    // ---- Shared helpers ----
    Moment now() const { return _platform.clock->now(); }
    Calendar calendar() const;
    const VantryPaths& paths() const { return _paths; }
    Platform& platform() { return _platform; }

    // ---- State (main thread only, except where the workers say otherwise) ----
    StoredConfig config = StoredConfig::empty();
    OverrideSheet overrides;
    std::optional<Moment> pausedUntil;
    std::optional<Moment> lastConfigModification;
    std::optional<bool> lastPhaseWasFocus;
    std::vector<Moment> failedAttempts;
    std::optional<std::string> setupToken;
    int64_t ticksSinceHeartbeat = dueAtOnce;
    std::unique_ptr<ProcessBlocker> processBlocker;
    std::unique_ptr<DNSForwarder> dnsForwarder;
    std::unique_ptr<StatsRecorder> stats;
    std::optional<PhaseTimeAccumulator::Phase> phaseForStats;
    std::unique_ptr<DNSInterceptor> dnsInterceptor;
    std::unique_ptr<ResolverDirectory> resolverDirectory;
    int64_t ticksSinceForwarderAttempt = dueAtOnce;
    std::optional<bool> pendingUninstall;
    std::optional<Moment> lastTickAt;
    std::optional<Moment> dormantUntil;

private:
    void tickSteps();
    // Rebuilds the statistics site index from the configuration in force.
    void rebuildSiteIndex();

    // ---- Command channel (inbox.cpp, command_handlers.cpp, schedule_commands.cpp) ----
    // The refusal text of a failed password check, or nothing when it passes.
    std::optional<std::string> passwordCheck(const CommandEnvelope& envelope);
    bool setupTokenCheck(const CommandEnvelope& envelope) const;
    // Forgets the token in memory and removes its file.
    void withdrawSetupToken();
    void issueSetupToken(uid_t consoleUser);
    CommandResponse handlePing(const CommandEnvelope& envelope);
    CommandResponse handleSetup(const CommandEnvelope& envelope);
    CommandResponse handleVerify(const CommandEnvelope& envelope);
    CommandResponse handleUpdate(const CommandEnvelope& envelope);
    CommandResponse handleAddBlocked(const CommandEnvelope& envelope);
    CommandResponse handleDeleteStatistics(const CommandEnvelope& envelope);
    CommandResponse handleUninstall(const CommandEnvelope& envelope);
    CommandResponse handlePostponeBreak(const CommandEnvelope& envelope);
    CommandResponse handlePause(const CommandEnvelope& envelope);
    CommandResponse handleResume(const CommandEnvelope& envelope);
    CommandResponse handleEndBreak(const CommandEnvelope& envelope);
    // Raises counters of the statistics of the day of `at` and writes that day's file.
    void countStatistics(Moment at, const std::function<void(DailyStats&)>& raise);

    VantryPaths _paths;
    Platform& _platform;
    DaemonSettings _settings;
    // Held for a whole tick; the shutdown takes it so it never interleaves with one.
    std::mutex _tickLock;
    std::unique_ptr<SignalWatcher> _signalWatcher;
    // What the last ticks decided and enforced, kept so that a tick at steady state
    // neither re-expands the blocklist, nor re-hashes it for the forwarder, nor
    // rebuilds the hosts block: the names last handed to the forwarder's blocked
    // set and the hosts file; the managed block for them; and the hosts text last
    // written or found holding that block.
    ScheduleEngine::ExpansionMemo _expansionMemo;
    DomainList _enforcedDomains = std::make_shared<const std::vector<std::string>>();
    std::optional<std::string> _hostsBlock;
    std::optional<std::string> _hostsConfirmed;
};

}  // namespace vantry
