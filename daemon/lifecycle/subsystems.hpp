#pragma once

// The daemon's composition root: every subsystem, built once over the platform's
// services in the order they depend on each other, and handed to the `Daemon`.
// Tests build the same subsystems over fakes and a temporary root.

#include <cstdint>
#include <optional>
#include <string>

#include "core/calendar.hpp"
#include "core/encrypted_dns_endpoints.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/commands/command_authority.hpp"
#include "daemon/commands/command_channel.hpp"
#include "daemon/commands/command_handlers.hpp"
#include "daemon/config/allowance_openings.hpp"
#include "daemon/config/config_store.hpp"
#include "daemon/config/pending_store.hpp"
#include "daemon/dns/dns_forwarder.hpp"
#include "daemon/enforcement/browser_lock.hpp"
#include "daemon/enforcement/cache_flusher.hpp"
#include "daemon/enforcement/dns_interceptor.hpp"
#include "daemon/enforcement/enforcer.hpp"
#include "daemon/enforcement/process_blocker.hpp"
#include "daemon/lifecycle/heartbeat.hpp"
#include "daemon/lifecycle/time_zone_watch.hpp"
#include "daemon/lifecycle/trusted_time.hpp"
#include "daemon/lifecycle/uninstaller.hpp"
#include "daemon/notifications/notifications.hpp"
#include "daemon/platform/platform.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

// Where the forwarder listens and which zone the schedule uses. The daemon always
// uses the defaults; tests pick another port so they never touch the machine's
// port 53, and a fixed zone so schedules are reproducible.
struct DaemonSettings {
    std::string dnsListenAddress = "127.0.0.1";
    uint16_t dnsPort = 53;
    std::optional<std::string> timeZone;  // absent: the machine's zone
};

struct Subsystems {
    Subsystems(const VantryPaths& paths, Platform& platform, DaemonSettings settings = {});
    Subsystems(const Subsystems&) = delete;
    Subsystems& operator=(const Subsystems&) = delete;

    // The calendar every schedule decision is taken in.
    Calendar calendar() const;

    const VantryPaths paths;
    Platform& platform;
    const DaemonSettings settings;

    // The time the schedule keeps: the wall clock, unless someone set it away from
    // what the boot clock says has passed. Every subsystem's clock but the file ages'.
    TrustedTime time;
    TimeZoneWatch zones;
    StatsRecorder stats;
    ConfigStore store;
    // Loosening commands waiting out a cooling-off delay.
    PendingStore pending;
    CommandAuthority authority;
    CommandChannel channel;
    CacheFlusher cacheFlusher;
    DNSForwarder forwarder;
    DNSInterceptor interceptor;
    ProcessBlocker processBlocker;
    // Read once, at start.
    const EncryptedDNSEndpoints endpoints;
    ConnectionCutter cutter;
    DNSCapture capture;
    ConnectionScreen connectionScreen;
    BrowserLock browserLock;
    Enforcer enforcer;
    AllowanceOpenings allowances;
    Uninstaller uninstaller;
    CommandHandlers handlers;
    Heartbeat heartbeat;
    Notifications notifications;
};

}  // namespace vantry
