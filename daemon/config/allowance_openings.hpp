#pragma once

// The daily allowances in use, one of the inputs of every decision: opening one for some minutes
// and ending it, keeping what they spent in its file (written before a change is acknowledged, so
// that no restart gives minutes back), closing on every pass the openings that are over, and
// noting the time an opening's site or application was not blocked anyway. The decision leaves
// the open sites and applications out of the block; an opening that ends puts its site back into
// it, which cuts its connections, and its application back among those closed. Tick thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/allowance.hpp"
#include "core/allowance_ledger.hpp"
#include "core/allowance_state.hpp"
#include "core/calendar.hpp"
#include "core/moment.hpp"
#include "daemon/base/status.hpp"

namespace vantry {

class AllowanceOpenings {
  public:
    // `calendar`: the machine's calendar, for the commands served before the first pass names
    // the zones in force.
    AllowanceOpenings(std::filesystem::path file, std::function<Calendar()> calendar);

    // Reads what was spent; an absent file is nothing spent, an unreadable one is logged.
    void load();

    struct Use {
        AllowanceLedger::Use use;
        // Whether the opening was stored; it is not open when it could not be.
        Status stored;
    };
    // Opens `allowance` at `now` for `minutes` (all that is left today when absent).
    Use open(const Allowance& allowance, std::optional<int64_t> minutes, Moment now);
    // Ends the opening of `name` at `now`; nothing when none is open. The end is kept even when
    // it cannot be written (it only gives back less after a restart).
    std::optional<AllowanceOpening> end(std::string_view name, Moment now);

    // Before the pass at `now` decides, in the zones `calendars` (the current one first): openings
    // that are over or whose allowance is gone are closed and handed to `onEnded`.
    void settle(Moment now, const std::vector<Calendar>& calendars, const std::vector<Allowance>& configured);
    // After it decided: the time since the last pass is not spent by the open allowances missing
    // from `spending`, whose site or application the block did not hold.
    void spend(const std::vector<std::string>& spending, Moment now);

    // Each configured allowance with the minutes left today at `now` and its opening.
    std::vector<AllowanceState> states(const std::vector<Allowance>& configured, Moment now) const;
    const std::vector<AllowanceOpening>& openings() const { return _ledger.openings; }
    // Seconds of today left for `allowance`.
    int64_t secondsLeft(const Allowance& allowance, Moment now) const;

    // Told every opening that ends, with the moment it ended.
    std::function<void(const AllowanceOpening&, Moment)> onEnded;

  private:
    std::vector<std::string> todayKeys(Moment now) const;
    // Writes the ledger; a failure is logged, and the write retried at the next pass.
    Status persist();
    void closed(const AllowanceOpening& opening, Moment at);

    std::filesystem::path _file;
    std::function<Calendar()> _calendar;
    AllowanceLedger _ledger;
    std::vector<Calendar> _calendars;  // the zones of the last pass; none before it
    std::optional<Moment> _lastPass;
    bool _unsaved = false;  // a change could not be written; retried at the next pass
};

}  // namespace vantry
