#pragma once

// `vantryctl rules`: the custom rules listed, added, switched on or off, and removed. Adding and
// switching on only tighten the block and need no password; switching off and removing loosen it
// and need the password (they replace the rules through an update). A rule is named by its name,
// in any letter case.

#include "ctl/session.hpp"

namespace vantry::ctl::subcommand {

int rules(Session& session);

}  // namespace vantry::ctl::subcommand
