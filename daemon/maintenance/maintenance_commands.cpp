#include "daemon/maintenance/maintenance_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/allow_list.hpp"
#include "core/allowance_ledger.hpp"
#include "core/daemon_state.hpp"
#include "core/daily_stats.hpp"
#include "core/decision.hpp"
#include "core/joined.hpp"
#include "core/override_sheet.hpp"
#include "core/password_hasher.hpp"
#include "core/pause_state.hpp"
#include "core/schedule_engine.hpp"
#include "core/secret_store.hpp"
#include "core/stats_files.hpp"
#include "core/stored_config.hpp"
#include "core/unicode_text.hpp"
#include "daemon/base/log.hpp"
#include "daemon/enforcement/dns_interceptor.hpp"
#include "daemon/enforcement/resolver_directory.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

namespace {

std::vector<std::string> namesOf(const std::vector<BlockedApp>& apps) {
    std::vector<std::string> names;
    names.reserve(apps.size());
    for (const BlockedApp& app : apps) names.push_back(app.name);
    return names;
}

// " (Mo Tu We Th Fr)" for a window on some days of the week; nothing for every
// day (no list, an empty one, or seven or more entries).
std::string daysSuffix(const std::optional<std::vector<int64_t>>& days) {
    if (!days || days->empty() || days->size() >= 7) return "";
    static constexpr const char* names[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
    // Works on a sorted copy, so the configured order does not matter: {6, 2, 4} becomes " (Mo We
    // Fr)".
    std::vector<int64_t> sorted = *days;
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (int64_t day : sorted) {
        // Days count from 1 for Sunday. Values outside 1 to 7 are skipped, as they would index
        // past the table of names.
        if (day < 1 || day > 7) continue;
        if (!text.empty()) text += ' ';
        text += names[day - 1];
    }
    return " (" + text + ")";
}

// The statistics files belong to the console user, so the counts may be anything:
// the sum stops at the ends of the range instead of overflowing.
int64_t total(const DailyStats::Counts& counts) {
    int64_t sum = 0;
    for (const auto& [name, count] : counts) {
        // On overflow the builtin leaves the wrapped value in `sum`, so it has to be replaced. A
        // sum can only overflow in the direction of the number being added, so the sign of `count`
        // tells which end was passed.
        if (__builtin_add_overflow(sum, count, &sum)) {
            sum = count > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        }
    }
    return sum;
}

std::string phaseLine(const Phase& phase, const StoredConfig& config) {
    // A running break wins over an upcoming one. With neither, the line falls through to focus
    // with no break scheduled.
    if (const ConcreteBreak* current = phase.currentBreak()) {
        return "break \u201C" + current->name + "\u201D (ends at " + dateDescription(current->end()) + ")";
    }
    const std::string focus = lowercased(config.focusDisplayName());
    if (const ConcreteBreak* next = phase.nextBreak()) {
        return focus + " (next break \u201C" + next->name + "\u201D at " + dateDescription(next->start()) +
               ")";
    }
    return focus + " (no break scheduled)";
}

// The statistics directory belongs to the console user: read today's file only
// when it is a regular file (never through a planted link, never a device).
std::optional<DailyStats> todaysStats(const VantryPaths& paths, Moment now, const Calendar& calendar) {
    return StatsFiles::readDay(paths.statsDir(), OverrideSheet::dayKey(now, calendar));
}

// The status line of the connection cut, as the packet filter holds it now.
std::string cutDescription(const PacketFilter::State& state) {
    // The order of the tests matters: without permission the answer is "unknown" whatever the
    // other fields hold, and a system without a packet filter must not be reported as merely
    // having nothing cut.
    if (!state.permitted) return "unknown (only root may read the packet filter)";
    if (!state.available) return "cannot be cut here (no packet filter) \u2014 the DNS block alone applies";
    if (!state.present || state.cutAddresses == 0) return "none cut";
    return std::to_string(state.cutAddresses) + " address(es) of blocked sites cut";
}

// The status line of the DNS capture, as the packet filter holds it now.
std::string captureDescription(const PacketFilter::State& state) {
    if (!state.permitted) return "unknown (only root may read the packet filter)";
    if (!state.available) {
        return "unavailable (no packet filter) — only lookups that ask the forwarder are blocked";
    }
    if (state.capturing && state.linkLocalLeftOut) {
        return "partial — lookups asked of IPv6 link-local servers pass the forwarder by; "
               "the hosts block keeps every name";
    }
    if (state.capturing) return "on — every lookup on this machine passes the forwarder";
    return "off";
}

}  // namespace

int statusCommand(const VantryPaths& paths, Platform& platform, std::istream&, std::ostream& out,
                  std::ostream&, const Calendar& calendar) {
    StoredConfig config = StoredConfig::empty();
    try {
        config = StoredConfig::load(paths.configFile());
    } catch (const std::exception&) {
        // None or unreadable: reported as not configured.
    }
    OverrideSheet overrides;
    try {
        overrides = OverrideSheet::load(paths.overridesFile());
    } catch (const std::exception&) {
        // None or unreadable: the daemon moves no break either.
    }
    std::optional<Moment> pausedUntil;
    try {
        pausedUntil = PauseState::load(paths.pauseFile()).until;
    } catch (const std::exception&) {
        // None or unreadable: the daemon is not paused either.
    }
    AllowanceLedger spent;
    try {
        spent = AllowanceLedger::load(paths.allowanceSpentFile());
    } catch (const std::exception&) {
        // None or unreadable: nothing spent, as the daemon starts the day.
    }
    const Moment now = platform.clock->now();

    out << "Configured:    " << (config.isConfigured() ? "yes" : "no") << '\n';
    out << "Blocked sites: " << (config.blocklist.empty() ? "none" : joined(config.blocklist, ", ")) << '\n';
    out << "Blocked apps:  "
        << (config.appBlocklist.empty() ? "none" : joined(namesOf(config.appBlocklist), ", ")) << '\n';
    if (config.breaks.empty()) out << "Break windows: none (blocked around the clock)\n";
    for (const BreakWindow& window : config.breaks) {
        out << "Break window:  " << window.displayName() << "  " << window.start << " \u2013 " << window.end
            << daysSuffix(window.days) << '\n';
    }
    if (!config.rules.empty()) {
        const auto enabled = std::count_if(config.rules.begin(), config.rules.end(),
                                           [](const BlockRule& rule) { return rule.enabled; });
        out << "Custom rules:  " << config.rules.size() << " (" << enabled << " enabled)\n";
    }
    for (const BreakOverride& entry : overrides.overrides) {
        if (entry.delayMinutes != 0) {
            out << "Postponement:  window " << entry.windowID.string() << " on " << entry.dayKey << " +"
                << entry.delayMinutes << " min\n";
        }
        if (entry.endedAt) {
            out << "Ended early:   window " << entry.windowID.string() << " on " << entry.dayKey << " at "
                << dateDescription(*entry.endedAt) << '\n';
        }
    }
    if (pausedUntil && *pausedUntil > now) {
        out << "Paused:        blocking suspended until " << dateDescription(*pausedUntil) << '\n';
    }

    // What the allowances have open is not enforced.
    std::vector<AllowanceState> allowances;
    for (const Allowance& allowance : config.allowances) {
        const AllowanceOpening* opening = spent.openingOf(allowance.name);
        AllowanceState state;
        state.name = allowance.name;
        state.app = allowance.kind == Allowance::Kind::app;
        state.minutesLeft = spent.secondsLeft(allowance, {calendar.dayKey(now)}) / 60;
        if (opening && opening->start <= now && now < opening->until) state.openUntil = opening->until;
        out << "Allowance:     " << allowance.name << ", " << state.minutesLeft << " of " << allowance.minutes
            << " min left today"
            << (state.openUntil ? ", open until " + dateDescription(*state.openUntil) : std::string())
            << '\n';
        allowances.push_back(std::move(state));
    }

    // A pause end in the past goes to the decision too; the engine ignores it.
    ScheduleEngine::ExpansionMemo memo;
    const Decision decided = decide(DecisionInputs{.config = config,
                                                   .overrides = overrides.overrides,
                                                   .pausedUntil = pausedUntil,
                                                   .now = now,
                                                   .calendar = calendar,
                                                   .allowances = std::move(allowances)},
                                    memo);
    const Enforcement& decision = decided.enforcement;
    out << "Current phase: " << phaseLine(decision.phase, config) << '\n';
    out << "Enforcing now: "
        << (decision.domains->empty() ? "no hostnames" : joined(decision.domains->strings(), ", ")) << '\n';
    if (!decision.apps.empty()) {
        out << "Killing now:   " << joined(namesOf(decision.apps), ", ") << '\n';
    }
    out << "VPN DNS:       " << DNSInterceptor::statusLine(*platform.dynamicStore, paths) << '\n';
    DomainRouting& routing = *platform.domainRouting;
    // Where nothing reads resolver files the daemon writes none: the routing line says what
    // sends the sub-domains to the forwarder.
    if (routing.resolverFilesRoute()) {
        out << "Subtree files: " << ResolverDirectory::managedCount(paths) << " managed in "
            << paths.resolverDir().string() << " (subdomains of blocked sites \u2192 local forwarder)\n";
    }
    out << "DNS routing:   " << routing.statusLine() << '\n';
    const PacketFilter::State filter = platform.packetFilter->state();
    out << "Connections:   " << cutDescription(filter) << '\n';
    out << "DNS capture:   " << captureDescription(filter) << '\n';
    if (filter.inspecting)
        out << "Inspection:    inspected \u2014 names read from TLS, QUIC, HTTP and proxy requests\n";
    out << "Browser DNS:   " << platform.browserPolicies->state().description(config.lockBrowserDNS) << '\n';

    if (const std::optional<DailyStats> today = todaysStats(paths, now, calendar)) {
        out << "Today:         " << total(today->blockedConnections) << " blocked connection minutes, "
            << total(today->appsQuit) << " app terminations, " << today->postponements << " postponements, "
            << today->pauses << " pauses, focus " << today->focusSeconds / 60 << " min, breaks "
            << today->breakSeconds / 60 << " min\n";
    }

    std::optional<DaemonState> state;
    try {
        state = DaemonState::load(paths.stateFile());
    } catch (const std::exception&) {
        // None or unreadable: reported as no heartbeat found.
    }
    if (state) {
        const auto age = static_cast<int64_t>(std::trunc(secondsBetween(state->updatedAt, now)));
        out << "Daemon:        v" << state->daemonVersion << ", last heartbeat " << age << "s ago\n";
        if (state->scheduleClockOffset) {
            const int64_t offset = *state->scheduleClockOffset;
            out << "Clock:         the wall clock was set " << (offset > 0 ? offset : -offset) << " s "
                << (offset > 0 ? "back" : "forward")
                << " \u2014 the schedule keeps its own time until the clocks agree or the clock is "
                   "synchronised\n";
        }
        if (state->nameBlocking) out << "Name blocking: " << state->nameBlocking->line() << '\n';
        if (state->allowListFocus)
            out << "Allow list:    " << AllowList::statusText(*state->allowListFocus) << '\n';
    } else {
        out << "Daemon:        no heartbeat found (not installed or not running)\n";
    }
    out.flush();
    return 0;
}

// Answers in a word on `out` and through the exit code: 0 for "ok" and "unconfigured", 1 for
// "incorrect", 2 when no password record can be had. As 0 has two meanings, a caller that must
// tell them apart has to read the word.
int verifyCommand(const VantryPaths& paths, Platform&, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    std::string password;
    // `getline` removes the newline but keeps the carriage return of a CRLF line, which would make
    // a correct password fail. Only one is removed, and other white space counts as part of the
    // password. Input without a line leaves the password empty, and it is checked like any other.
    if (std::getline(in, password) && !password.empty() && password.back() == '\r') password.pop_back();

    std::optional<StoredConfig> config;
    try {
        config = StoredConfig::load(paths.configFile());
    } catch (const std::exception&) {
        // None or unreadable: reported as unconfigured.
    }
    // A configuration that fails to load is answered like one that was never set up, before any
    // password record is looked for.
    if (!config || !config->isConfigured()) {
        out << "unconfigured\n" << std::flush;
        return 0;
    }
    // The secret file comes first; the record inside the configuration is used only when the
    // secret file yields none.
    std::optional<PasswordRecord> record = SecretStore::load(paths.secretFile());
    if (!record) record = config->password;
    // A configured system without a record in either place gets its own exit code, so that missing
    // rights are not mistaken for a wrong password.
    if (!record) {
        err << "vantryd verify must be executed as root (the password record is root-only)\n" << std::flush;
        return 2;
    }
    if (PasswordHasher::verify(password, *record)) {
        out << "ok\n" << std::flush;
        return 0;
    }
    out << "incorrect\n" << std::flush;
    return 1;
}

namespace {

// Root's way out of the block, a lock included, is written into the daemon's log, so that it is
// on record beside the lock it ended. A log that cannot be written changes nothing of the command.
void logCleanHosts(const VantryPaths& paths, Platform& platform, bool hostsClean) {
    const Moment now = platform.clock->now();
    std::string message = hostsClean
                              ? "clean-hosts run by root \u2014 the block removed from the system's files"
                              : "clean-hosts run by root \u2014 the block removed but for the hosts file";
    try {
        const CommitmentLock lock = StoredConfig::loadWithoutBlocklist(paths.configFile()).commitment;
        if (lock.lockedAt(now)) message += ", while locked until " + dateDescription(*lock.lockedUntil);
    } catch (const std::exception&) {
        // No configuration: no lock to mention.
    }
    const std::string line = logLine(now, message) + "\n";
    const int fd = ::open(paths.logFile().c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
    (void)written;  // as above: the command's own output already says what it did
}

}  // namespace

int cleanHostsCommand(const VantryPaths& paths, Platform& platform, std::istream&, std::ostream& out,
                      std::ostream& err) {
    const HostsUpdate hosts = removeHostsBlock(paths);
    const int removed = ResolverDirectory::removeManaged(paths);
    const size_t links = platform.domainRouting->removeAll();
    const PacketFilter::State filter = platform.packetFilter->state();
    const bool filterRemoved = filter.present && platform.packetFilter->removeAll().ok;
    const BrowserPolicies::Report policies = platform.browserPolicies->unlock();
    for (const Status& problem : policies.problems) err << "ERROR: " << problem.description() << '\n';
    const auto linksRemoved = [&] {
        if (links >= 1) out << links << " DNS routing link(s) removed\n";
        if (filterRemoved) out << "Connection cut removed from the packet filter\n";
        if (filterRemoved && filter.capturing) out << "DNS capture removed from the packet filter\n";
        if (!policies.changed.empty()) {
            out << "Browser policies against encrypted DNS removed (" << joined(policies.changed, ", ")
                << ")\n";
        }
    };
    // No hosts file holds no block either.
    const bool hostsClean = !hosts.failed() || hosts.outcome == HostsUpdate::Outcome::missing;
    logCleanHosts(paths, platform, hostsClean);
    if (!hostsClean) {
        const char* failed = hosts.outcome == HostsUpdate::Outcome::unreadable ? "read" : "write";
        err << "vantryd clean-hosts: cannot " << failed << ' ' << paths.hostsFile().string() << ": "
            << hosts.status.description() << " \u2014 its Vantry entries were not removed\n"
            << std::flush;
        if (removed >= 1) {
            out << removed << " resolver file(s) removed from " << paths.resolverDir().string() << '\n';
        }
        linksRemoved();
        out.flush();
        return 1;
    }
    out << "Vantry entries removed from /etc/hosts";
    if (removed >= 1) {
        out << " and " << removed << " resolver file(s) from " << paths.resolverDir().string();
    }
    out << '\n';
    linksRemoved();
    out.flush();
    return 0;
}

// Finding nothing to restore is an ordinary result, so the exit code is 0 either way. The packet
// filter is touched only while it is capturing; one that merely cuts connections is left as it is.
int restoreDNSCommand(const VantryPaths& paths, Platform& platform, std::istream&, std::ostream& out,
                      std::ostream&) {
    DNSInterceptor interceptor(*platform.dynamicStore, paths);
    const std::vector<std::string> restored = interceptor.restoreAll();
    if (restored.empty()) {
        out << "No intercepted VPN resolver to restore\n";
    } else {
        out << "VPN resolver restored: " << joined(restored, "; ") << '\n';
    }
    // A capture a killed daemon left behind sends every lookup to a forwarder that is gone.
    if (platform.packetFilter->state().capturing && platform.packetFilter->removeAll().ok) {
        out << "DNS capture removed from the packet filter\n";
    }
    out.flush();
    return 0;
}

// A failure comes back in the returned update, so a caller that needs to know has to look at its
// outcome, as `cleanHostsCommand` does.
HostsUpdate removeHostsBlock(const VantryPaths& paths) { return HostsWriter(paths.hostsFile()).apply(); }

}  // namespace vantry
