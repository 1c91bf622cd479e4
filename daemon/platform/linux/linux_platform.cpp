#include "daemon/platform/linux/boot_clock.hpp"
#include "daemon/platform/linux/console_owner.hpp"
#include "daemon/platform/linux/inotify_file_events.hpp"
#include "daemon/platform/linux/logind_seat.hpp"
#include "daemon/platform/linux/machine_id_registry.hpp"
#include "daemon/platform/linux/nfqueue_inspector.hpp"
#include "daemon/platform/linux/nftables_filter.hpp"
#include "daemon/platform/linux/policy_file_browsers.hpp"
#include "daemon/platform/linux/proc_app_identity.hpp"
#include "daemon/platform/linux/proc_process_table.hpp"
#include "daemon/platform/linux/resolv_conf_store.hpp"
#include "daemon/platform/linux/resolved_routing.hpp"
#include "daemon/platform/linux/session_bus_notifier.hpp"
#include "daemon/platform/linux/spawn_process_runner.hpp"
#include "daemon/platform/linux/system_clock.hpp"
#include "daemon/platform/platform.hpp"

namespace vantry {

Platform Platform::system(const VantryPaths& paths) {
    Platform platform;
    platform.clock = std::make_unique<SystemClock>();
    platform.bootClock = std::make_unique<LinuxBootClock>(paths.root() / "proc");
    // logind describes this machine's own seats, which mean nothing for a tree under another root.
    ConsoleOwner::SeatUser seatUser;
    if (paths.root() == "/") seatUser = [] { return LogindSeat::activeUser(); };
    platform.consoleUser = std::make_unique<ConsoleOwner>(paths.consoleDevice(), std::move(seatUser));
    platform.processTable = std::make_unique<ProcProcessTable>(paths.root() / "proc");
    platform.appIdentity = std::make_unique<ProcAppIdentity>(paths, *platform.consoleUser);
    platform.dynamicStore = std::make_unique<ResolvConfStore>(
        paths.resolvConf(), paths.under("/run/systemd/resolve/resolv.conf"));
    platform.processRunner = std::make_unique<SpawnProcessRunner>();
    platform.deviceRegistry =
        std::make_unique<MachineIdRegistry>(paths.machineIdFile(), paths.deviceFallbackFile());
    platform.desktopNotifier = std::make_unique<SessionBusNotifier>(paths.root() / "run" / "user");
    platform.domainRouting =
        std::make_unique<ResolvedRouting>(paths.resolvConf(), paths.under("/lib/systemd/systemd-resolved"));
    platform.inboxEvents = std::make_unique<InotifyFileEvents>();
    auto filter = std::make_unique<NftablesFilter>();
    platform.connectionInspector = std::make_unique<NfqueueInspector>(*filter);
    platform.packetFilter = std::move(filter);
    platform.browserPolicies = std::make_unique<PolicyFileBrowsers>(paths);
    return platform;
}

}  // namespace vantry
