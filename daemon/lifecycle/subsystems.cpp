#include "daemon/lifecycle/subsystems.hpp"

namespace vantry {

Subsystems::Subsystems(const VantryPaths& paths, Platform& platform, DaemonSettings settings)
    : paths(paths),
      platform(platform),
      settings(std::move(settings)),
      time(*platform.clock, *platform.bootClock, paths.trustedTimeFile()),
      stats(
          paths, time, [this] { return calendar(); },
          [&console = *platform.consoleUser] { return console.current(); },
          [&registry = *platform.deviceRegistry] {
              return DeviceIdentity::id(deviceIdentitySource(registry));
          }),
      store(paths, time, [this] { return calendar(); }),
      pending(paths.pendingRequestsFile()),
      authority(paths, *platform.consoleUser, time),
      channel(paths, *platform.consoleUser, *platform.clock),
      cacheFlusher(*platform.processRunner),
      forwarder(time, this->settings.dnsPort, this->settings.dnsListenAddress),
      interceptor(*platform.dynamicStore, paths),
      processBlocker(*platform.processTable, *platform.appIdentity, time, 5.0),
      endpoints(EncryptedDNSEndpoints::read(paths.encryptedDNSEndpointsFile())),
      cutter(*platform.packetFilter, time, endpoints.addresses),
      capture(*platform.packetFilter),
      connectionScreen(*platform.connectionInspector, time),
      browserLock(*platform.browserPolicies),
      enforcer(paths, forwarder, interceptor, processBlocker, cacheFlusher, *platform.domainRouting, cutter,
               capture, connectionScreen, browserLock, endpoints.bypassNames()),
      allowances(paths.allowanceSpentFile(), [this] { return calendar(); }),
      uninstaller(paths, time, enforcer, stats),
      handlers(CommandServices{
          .paths = paths,
          .store = store,
          .authority = authority,
          .stats = stats,
          .allowances = allowances,
          .pending = pending,
          .notify = [this](std::string summary,
                           std::string body) { notifications.tell(std::move(summary), std::move(body)); },
          .now = [this] { return time.now(); },
          .calendar = [this] { return calendar(); },
      }),
      heartbeat(paths, time, *platform.clock, *platform.consoleUser),
      notifications(*platform.consoleUser, *platform.desktopNotifier, [this] { return calendar(); }) {
    // Every application the blocker terminates is counted for the day, and told about.
    processBlocker.onTerminated = [this](const BlockedApp& app) {
        stats.recordAppTerminated(app, time.now());
        notifications.noteClosed(app);
    };
    // What an opening spent goes to the statistics of the day it started on.
    allowances.onEnded = [this](const AllowanceOpening& opening, Moment at) {
        stats.recordAllowanceSpent(opening.name, opening.spentSeconds(at), opening.dayKey, at);
    };
}

Calendar Subsystems::calendar() const {
    // Asked afresh on each call, which is how a changed machine zone reaches TimeZoneWatch; a zone
    // named in the settings stays fixed.
    return settings.timeZone ? Calendar::named(*settings.timeZone) : Calendar::current();
}

}  // namespace vantry
