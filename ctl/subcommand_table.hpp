#pragma once

// vantryctl's subcommands as data: each one's name, operands, options and help
// texts, and its body. The parser, the help and the shell completion all read
// this one table, so an option cannot be accepted without being described.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/arguments.hpp"
#include "ctl/session.hpp"

namespace vantry::ctl {

struct Subcommand {
    std::string name;
    std::string operands;                   // the positional arguments as the usage line shows them
    std::string summary;                    // one line, lower case, no full stop
    std::string details;                    // prose for the help; a blank line between paragraphs
    std::vector<OptionDefinition> options;  // its own, without the common ones
    size_t minimumArguments = 0;
    size_t maximumArguments = 0;
    // How long it waits for the daemon unless --timeout says otherwise; nothing
    // for a subcommand that does not talk to the daemon (and takes no --timeout).
    std::optional<std::chrono::milliseconds> daemonTimeout;
    std::vector<std::string> operandChoices;  // the operands a shell may offer, when they are few
    int (*run)(Session&) = nullptr;
};

// Every subcommand, in the order the overview lists them.
const std::vector<Subcommand>& subcommands();
// The subcommand of that name, or null.
const Subcommand* findSubcommand(std::string_view name);

// What the subcommand accepts: its own options, then --json, --timeout when it
// talks to the daemon, and --help (also "-h").
std::vector<OptionDefinition> acceptedOptions(const Subcommand& subcommand);

}  // namespace vantry::ctl
