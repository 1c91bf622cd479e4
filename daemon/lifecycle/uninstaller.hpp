#pragma once

// Uninstalling: lifting every block the daemon holds, handing VPN resolvers back,
// removing leftovers and (on request) the configuration, then staying dormant for
// two minutes while the companion unregisters the service. Tick thread only;
// every removal is best effort.

#include <optional>

#include "core/moment.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

class CacheFlusher;
class DNSInterceptor;
class Enforcer;
class StatsRecorder;

class Uninstaller {
  public:
    static constexpr double waitBeforeRemoving = 2.0;
    static constexpr double dormancySeconds = 120.0;

    enum class Dormancy {
        awake,    // no uninstall waiting for the service to go
        dormant,  // the tick only serves the inbox
        ended,    // dormancy just passed without the service being stopped
    };

    Uninstaller(const VantryPaths& paths, Clock& clock, Enforcer& enforcer, DNSInterceptor& interceptor,
                CacheFlusher& cacheFlusher, StatsRecorder& stats);

    // An accepted uninstall, carried out later in the same tick.
    void request(bool purge);
    // The purge flag of an accepted uninstall not yet carried out.
    std::optional<bool> requested() const { return _pendingPurge; }
    // Carries out the requested uninstall and starts the dormancy.
    void perform();
    // Where the dormancy stands at `now`; logs its end once.
    Dormancy dormancy(Moment now);

  private:
    VantryPaths _paths;
    Clock& _clock;
    Enforcer& _enforcer;
    DNSInterceptor& _interceptor;
    CacheFlusher& _cacheFlusher;
    StatsRecorder& _stats;
    std::optional<bool> _pendingPurge;
    std::optional<Moment> _dormantUntil;
};

}  // namespace vantry
