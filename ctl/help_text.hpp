#pragma once

// vantryctl's help, written from the subcommand table: the overview of every
// subcommand, and one subcommand's usage line, summary, prose and options.

#include <string>

#include "ctl/subcommand_table.hpp"

namespace vantry::ctl {

// "usage: vantryctl SUBCOMMAND [options]", the subcommands with their summaries
// and the exit statuses.
std::string overview();

// The usage line (its own options in it when there are one or two, otherwise
// "[options]"), the summary as a sentence, the prose, and every option it
// accepts in a column, descriptions wrapped to the width of a terminal.
std::string subcommandHelp(const Subcommand& subcommand);

}  // namespace vantry::ctl
