#pragma once

// `vantryctl why NAME`: whether a site or an application is blocked now, and by what (an entry of
// the blocklist, a custom rule, allow-list focus), or why not (a break, a pause, an opening of
// its allowance, no list naming it). Worked out the way the daemon decides, from the files every
// user may read: the configuration, the break overrides, the pause and the state file.

#include <optional>
#include <string>
#include <vector>

#include "core/allowance_state.hpp"
#include "core/calendar.hpp"
#include "core/json_coding.hpp"
#include "core/override_sheet.hpp"
#include "core/stored_config.hpp"
#include "ctl/session.hpp"

namespace vantry::ctl {

struct WhyAnswer {
    std::string name;             // as the lists hold it (a site's canonical domain)
    bool blocked = false;         // blocked at this moment
    std::vector<std::string> by;  // what blocks it, or would block it outside a break or pause
    std::string text;             // one sentence for a person

    json::Json encode() const;
};

struct WhyFacts {
    StoredConfig config;
    std::vector<BreakOverride> overrides;
    std::optional<Moment> pausedUntil;
    std::vector<AllowanceState> allowances;  // from the state file, with their openings
};

// Why `typed` (a site as typed, or an application's name) is blocked at `now`, or is not.
WhyAnswer why(const std::string& typed, const WhyFacts& facts, Moment now, const Calendar& calendar);

namespace subcommand {

int why(Session& session);

}  // namespace subcommand

}  // namespace vantry::ctl
