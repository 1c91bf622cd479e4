#pragma once

// The bash completion of vantryctl, written from the subcommand table: the
// subcommands, each one's options, the values of options and operands that have
// a short list of choices, and file names for a FILE value.

#include <string>

namespace vantry::ctl {

// A script for bash-completion that defines _vantryctl and registers it for
// vantryctl.
std::string bashCompletionScript();

}  // namespace vantry::ctl
