#pragma once

// The daily allowances in use: opening one for some minutes and ending it, keeping what they
// spent in its file (written before a change is acknowledged, so that no restart gives minutes
// back), and on every pass taking the open sites and applications out of the decision, closing
// the openings that are over and noting the time an opening's site or application was not
// blocked anyway. An opening that ends puts its site back into the block, which cuts its
// connections, and its application back among those closed. Tick thread only.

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
#include "core/enforcement.hpp"
#include "core/moment.hpp"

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
        // Why the opening could not be stored; it is then not open.
        std::optional<std::string> writeFailure;
    };
    // Opens `allowance` at `now` for `minutes` (all that is left today when absent).
    Use open(const Allowance& allowance, std::optional<int64_t> minutes, Moment now);
    // Ends the opening of `name` at `now`; nothing when none is open. The end is kept even when
    // it cannot be written (it only gives back less after a restart).
    std::optional<AllowanceOpening> end(std::string_view name, Moment now);

    // The pass at `now`, in the zones `calendars` (the current one first): openings that are over
    // or whose allowance is gone are closed and handed to `onEnded`; the time the open ones were
    // not blocked in `decision` is noted; gives `decision` without the open sites and applications.
    Enforcement apply(const Enforcement& decision, Moment now, const std::vector<Calendar>& calendars,
                      const std::vector<Allowance>& configured);

    // Each configured allowance with the minutes left today and its opening.
    std::vector<AllowanceState> states(const std::vector<Allowance>& configured) const;
    const std::vector<AllowanceOpening>& openings() const { return _ledger.openings; }
    // Seconds of today left for `allowance`.
    int64_t secondsLeft(const Allowance& allowance, Moment now) const;

    // Told every opening that ends, with the moment it ended.
    std::function<void(const AllowanceOpening&, Moment)> onEnded;

  private:
    std::vector<std::string> todayKeys(Moment now) const;
    // Writes the ledger; the failure's description, or nothing.
    std::optional<std::string> persist();
    void closed(const AllowanceOpening& opening, Moment at);

    std::filesystem::path _file;
    std::function<Calendar()> _calendar;
    AllowanceLedger _ledger;
    std::vector<Calendar> _calendars;  // the zones of the last pass; none before it
    std::optional<Moment> _lastPass;
    bool _unsaved = false;  // a change could not be written; retried at the next pass
};

}  // namespace vantry
