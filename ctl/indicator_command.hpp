#pragma once

// `vantryctl indicator on|off`: whether the panel indicator starts with the user's session, by an
// autostart entry of the user's own that takes the place of the one the package installs for
// everyone.

#include "ctl/session.hpp"

namespace vantry::ctl {

namespace subcommand {

// The entry goes where the XDG rules say ($XDG_CONFIG_HOME, else $HOME/.config); no home is a failure.
int indicator(Session& session);

}  // namespace subcommand

}  // namespace vantry::ctl
