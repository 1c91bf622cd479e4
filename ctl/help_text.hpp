#pragma once

// vantryctl's help, written from the subcommand table: the overview of every
// subcommand, and one subcommand's usage line, summary, prose and options.

#include <string>

#include "ctl/subcommand_table.hpp"

namespace vantry::ctl {

// "usage: vantryctl SUBCOMMAND [options]", the subcommands with their summaries
// and the exit statuses.
std::string overview();

// "usage: vantryctl NAME ..." and a line feed: its own options when there are one or two,
// otherwise "[options]", then its operands.
std::string usageLine(const Subcommand& subcommand);

// The subcommand whose name is nearest to `typed` (a letter or two off, or the beginning of
// only one name), or nothing.
const Subcommand* nearestSubcommand(std::string_view typed);

// The usage line (its own options in it when there are one or two, otherwise
// "[options]"), the summary as a sentence, the prose, and every option it
// accepts in a column, descriptions wrapped to the width of a terminal.
std::string subcommandHelp(const Subcommand& subcommand);

}  // namespace vantry::ctl
