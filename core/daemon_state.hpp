#pragma once

// state.json: what the companion app shows — whether the daemon is set up, the
// phase, when it ends and the daemon's version — rewritten by every heartbeat.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/allowance_state.hpp"
#include "core/json_coding.hpp"
#include "core/moment.hpp"
#include "core/name_blocking.hpp"
#include "core/pending_request.hpp"

namespace vantry {

struct DaemonState {
    // How often the daemon rewrites the record at the least, in seconds.
    static constexpr int64_t refreshSeconds = 30;

    bool configured = false;
    std::string phase;  // "focus" or "break"
    std::optional<Moment> phaseEndsAt;
    Moment updatedAt{};
    std::string daemonVersion;
    // While the wall clock was set away from the time the schedule keeps: how far the
    // schedule's time is ahead of the wall clock, in whole seconds (negative: behind).
    std::optional<int64_t> scheduleClockOffset;
    // While blocking is paused: when the pause ends. The phase stays the schedule's.
    std::optional<Moment> pausedUntil;
    // Whether every lookup on the machine is sent to the forwarder: "on", "off", or
    // "unavailable" (this machine cannot redirect DNS).
    std::optional<std::string> dnsCapture;
    // How lookups of blocked names meet the block, as the last pass left the machine.
    std::optional<NameBlocking> nameBlocking;
    // The daily allowances, each with its minutes left today and its opening; no key when none.
    std::vector<AllowanceState> allowances;

    // While allow-list focus is wanted: "on" when in force, "unenforceable" when this machine
    // cannot send every lookup to the forwarder (the blocklist holds instead).
    std::optional<std::string> allowListFocus;

    // While a lock lasts: when it ends.
    std::optional<Moment> lockedUntil;
    // While a cooling-off delay is set: its minutes.
    std::optional<int64_t> delayMinutes;
    // The loosening commands waiting for their moment; no key when none.
    std::vector<PendingSummary> pending;

    // The daemon's process id, and the process namespace it counts in ("pid:[4026531836]"),
    // so that a companion can tell whether the daemon that wrote the record still runs: the id
    // means something only to a reader in the same namespace.
    std::optional<int64_t> pid;
    std::optional<std::string> pidNamespace;
    // The login name of the user logged in at the console, the one whose commands are taken.
    std::optional<std::string> consoleUser;

    // The process namespace of the reading process, from the proc directory given (its
    // "self/ns/pid" link); nothing where it cannot be read.
    static std::optional<std::string> ownPidNamespace(const std::filesystem::path& procDir);

    // Every key but "phaseEndsAt", "scheduleClockOffset", "pausedUntil", "dnsCapture",
    // "nameBlocking", "allowances", "allowListFocus", "lockedUntil", "delayMinutes", "pending",
    // "pid", "pidNamespace" and "consoleUser" is required.
    static DaemonState decode(const json::Json& value);
    // No optional key when absent.
    json::Json encode() const;
    // Throws std::system_error when unreadable, json::DecodeError when not a state record.
    static DaemonState load(const std::filesystem::path& file);

    bool operator==(const DaemonState&) const = default;
};

}  // namespace vantry
