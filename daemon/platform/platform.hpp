#pragma once

// The composition root of the operating-system services. `Platform::system`
// builds the real implementations; tests assemble fakes instead. Nothing else
// constructs a platform class.

#include <memory>

#include "core/vantry_paths.hpp"
#include "daemon/platform/app_identity.hpp"
#include "daemon/platform/boot_clock.hpp"
#include "daemon/platform/browser_policies.hpp"
#include "daemon/platform/clock.hpp"
#include "daemon/platform/connection_inspector.hpp"
#include "daemon/platform/console_user.hpp"
#include "daemon/platform/desktop_notifier.hpp"
#include "daemon/platform/device_registry.hpp"
#include "daemon/platform/domain_routing.hpp"
#include "daemon/platform/dynamic_store.hpp"
#include "daemon/platform/file_events.hpp"
#include "daemon/platform/packet_filter.hpp"
#include "daemon/platform/process_runner.hpp"
#include "daemon/platform/process_table.hpp"

namespace vantry {

struct Platform {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<BootClock> bootClock;
    std::unique_ptr<ConsoleUser> consoleUser;
    std::unique_ptr<ProcessTable> processTable;
    std::unique_ptr<AppIdentity> appIdentity;
    std::unique_ptr<DynamicStore> dynamicStore;
    std::unique_ptr<ProcessRunner> processRunner;
    std::unique_ptr<DeviceRegistry> deviceRegistry;
    std::unique_ptr<DomainRouting> domainRouting;
    std::unique_ptr<DesktopNotifier> desktopNotifier;
    // Wakes the tick thread between ticks when a command arrives in the inbox.
    std::unique_ptr<FileEvents> inboxEvents;
    std::unique_ptr<PacketFilter> packetFilter;
    // After the packet filter, whose table it queues from: it goes first.
    std::unique_ptr<ConnectionInspector> connectionInspector;
    std::unique_ptr<BrowserPolicies> browserPolicies;

    // The real services of this operating system, over the given fixed paths.
    static Platform system(const VantryPaths& paths);
};

}  // namespace vantry
