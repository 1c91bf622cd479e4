#pragma once

// Uninstalling: lifting every block the daemon holds, handing VPN resolvers back,
// removing leftovers and (on request) the configuration, then staying dormant for
// two minutes while the companion unregisters the service. Tick thread only;
// every removal is best effort. The accepted request stays on disk until the last
// removal is done (core/uninstall_request.hpp): a start that finds it finishes the
// uninstall first, so one cut short by a stop is carried out whole all the same.

#include <optional>

#include "core/moment.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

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

    Uninstaller(const VantryPaths& paths, Clock& clock, Enforcer& enforcer, StatsRecorder& stats);

    // Carries out an accepted uninstall, once its answer is in the outbox, and starts
    // the dormancy.
    void perform(bool purge);
    // At start: an accepted uninstall that a stop cut short, and whether it purges.
    std::optional<bool> interrupted() const;
    // Finishes it, before the configuration is read, and starts the dormancy.
    void finishInterrupted(bool purge);
    // Where the dormancy stands at `now`; logs its end once.
    Dormancy dormancy(Moment now);

  private:
    // The removals, the request last, and the dormancy.
    void remove(bool purge);

    VantryPaths _paths;
    Clock& _clock;
    Enforcer& _enforcer;
    StatsRecorder& _stats;
    std::optional<Moment> _dormantUntil;
};

}  // namespace vantry
