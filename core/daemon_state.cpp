#include "core/daemon_state.hpp"

namespace vantry {

DaemonState DaemonState::decode(const json::Json& value) {
    DaemonState state;
    state.configured = json::required<bool>(value, "configured");
    state.phase = json::required<std::string>(value, "phase");
    state.phaseEndsAt = json::optional<Moment>(value, "phaseEndsAt");
    state.updatedAt = json::required<Moment>(value, "updatedAt");
    state.daemonVersion = json::required<std::string>(value, "daemonVersion");
    state.scheduleClockOffset = json::optional<int64_t>(value, "scheduleClockOffset");
    state.pausedUntil = json::optional<Moment>(value, "pausedUntil");
    state.dnsCapture = json::optional<std::string>(value, "dnsCapture");
    if (const json::Json* blocking = json::field(value, "nameBlocking"))
        state.nameBlocking = NameBlocking::decode(*blocking);
    if (const json::Json* list = json::field(value, "allowances"))
        state.allowances = json::asList(*list, AllowanceState::decode);
    state.allowListFocus = json::optional<std::string>(value, "allowListFocus");
    state.lockedUntil = json::optional<Moment>(value, "lockedUntil");
    state.delayMinutes = json::optional<int64_t>(value, "delayMinutes");
    if (const json::Json* list = json::field(value, "pending"))
        state.pending = json::asList(*list, PendingSummary::decode);
    state.pid = json::optional<int64_t>(value, "pid");
    state.pidNamespace = json::optional<std::string>(value, "pidNamespace");
    state.consoleUser = json::optional<std::string>(value, "consoleUser");
    return state;
}

json::Json DaemonState::encode() const {
    json::Json value = {{"configured", configured},
                        {"phase", phase},
                        {"updatedAt", json::fromMoment(updatedAt)},
                        {"daemonVersion", daemonVersion}};
    if (phaseEndsAt) value["phaseEndsAt"] = json::fromMoment(*phaseEndsAt);
    if (scheduleClockOffset) value["scheduleClockOffset"] = *scheduleClockOffset;
    if (pausedUntil) value["pausedUntil"] = json::fromMoment(*pausedUntil);
    if (dnsCapture) value["dnsCapture"] = *dnsCapture;
    if (nameBlocking) value["nameBlocking"] = nameBlocking->encode();
    if (!allowances.empty()) value["allowances"] = json::encodedList(allowances);
    if (allowListFocus) value["allowListFocus"] = *allowListFocus;
    if (lockedUntil) value["lockedUntil"] = json::fromMoment(*lockedUntil);
    if (delayMinutes) value["delayMinutes"] = *delayMinutes;
    if (!pending.empty()) value["pending"] = json::encodedList(pending);
    if (pid) value["pid"] = *pid;
    if (pidNamespace) value["pidNamespace"] = *pidNamespace;
    if (consoleUser) value["consoleUser"] = *consoleUser;
    return value;
}

std::optional<std::string> DaemonState::ownPidNamespace(const std::filesystem::path& procDir) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(procDir / "self/ns/pid", error);
    if (error || target.empty()) return std::nullopt;
    return target.string();
}

DaemonState DaemonState::load(const std::filesystem::path& file) { return decode(json::parseFile(file)); }

}  // namespace vantry
