#pragma once

// `vantryctl add --from FILE`: a site list as people download it, read by the core
// library (core/app/blocklist_import.hpp), what was refused told with examples,
// and the names sent in as many addBlocked commands as the daemon's limit on a
// command file needs, with a progress line on a terminal.

#include <cstddef>
#include <string>
#include <vector>

#include "core/app/blocklist_import.hpp"
#include "core/blocked_app.hpp"
#include "ctl/session.hpp"

namespace vantry::ctl {

// What the list held, in a line or two for a person:
//   Read 3 names from list.txt (1 duplicate left out).
//   Refused 2 entries that are not host names, e.g. line 2: *.ads.example, line 4: 10.0.0.1.
std::string importSummary(const BlocklistImport& list, const std::string& source);

// What the daemon said it added, summed over its answers ("Added S sites and A
// apps.", "site(s)" from older daemons, or "Nothing new to block."); an answer of
// another form adds nothing.
struct AddedCounts {
    size_t sites = 0;
    size_t apps = 0;

    void count(const std::string& info);
    bool operator==(const AddedCounts&) const = default;
};

namespace subcommand {

// Reads the list at `source` ("-": standard input), the sites named as operands
// after it, and adds their names; `apps` go with the first command.
int addFromList(Session& session, const std::string& source, std::vector<BlockedApp> apps);

}  // namespace subcommand

}  // namespace vantry::ctl
