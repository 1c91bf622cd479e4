// vantryctl's help against its parser: what one lists, the other accepts, and the
// layout of an option list.

#include "ctl/help_text.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "core/unicode_text.hpp"

namespace vantry::ctl {
namespace {

struct ListedOption {
    std::string name;
    bool showsValue = false;  // "--name VALUE"
};

// The options of the help's list: every line from "Options:" on that starts with an option.
std::vector<ListedOption> listedOptions(const std::string& help) {
    std::vector<ListedOption> listed;
    const std::regex entry("^  (?:-h, )?--([a-z-]+)( [A-Z:]+)?(?: |$)");
    std::istringstream lines(help.substr(help.find("\nOptions:\n")));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, entry)) listed.push_back({match[1], match[2].matched});
    }
    return listed;
}

TEST(HelpTextTest, TheHelpListsEveryOptionTheParserAcceptsAndNoOther) {
    for (const Subcommand& subcommand : subcommands()) {
        SCOPED_TRACE(subcommand.name);
        const std::string help = subcommandHelp(subcommand);
        const std::vector<OptionDefinition> accepted = acceptedOptions(subcommand);

        std::set<std::string> listedNames;
        for (const ListedOption& option : listedOptions(help)) {
            SCOPED_TRACE(option.name);
            listedNames.insert(option.name);
            // The parser takes the option as the help shows it: with a value, or as a flag.
            if (option.showsValue) {
                EXPECT_THROW(Arguments::parse({"--" + option.name}, accepted), UsageError);
                EXPECT_TRUE(Arguments::parse({"--" + option.name, "1"}, accepted).has(option.name));
            } else {
                EXPECT_TRUE(Arguments::parse({"--" + option.name}, accepted).has(option.name));
            }
        }
        std::set<std::string> acceptedNames;
        for (const OptionDefinition& option : accepted) acceptedNames.insert(option.name);
        EXPECT_EQ(listedNames, acceptedNames);

        // Options named anywhere in the help (usage line, prose, other descriptions) exist.
        const std::regex mention("--([a-z][a-z-]*)");
        for (auto it = std::sregex_iterator(help.begin(), help.end(), mention); it != std::sregex_iterator();
             ++it) {
            EXPECT_TRUE(acceptedNames.count((*it)[1])) << "mentions --" << (*it)[1];
        }
        EXPECT_TRUE(Arguments::parse({"-h"}, accepted).has("help"));

        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(characterCount(line), 80u) << line;
    }
}

// Descriptions in one column, wrapped under themselves; the summary as a sentence.
TEST(HelpTextTest, OptionsAreListedInAColumnAndLongDescriptionsWrap) {
    const Subcommand subcommand{
        .name = "demo",
        .operands = "THING",
        .summary = "show the layout",
        .details = "A first paragraph.\n\nA second one.",
        .options = {{"a-rather-long-option", "VALUE", "said on the next line"},
                    {"site", "DOMAIN",
                     "a description long enough to need a second line when the column starts where it does",
                     true}},
        .maximumArguments = 1,
        .daemonTimeout = std::chrono::milliseconds(6000),
    };
    EXPECT_EQ(subcommandHelp(subcommand),
              "usage: vantryctl demo [--a-rather-long-option VALUE] [--site DOMAIN]... THING\n"
              "\n"
              "Show the layout.\n"
              "\n"
              "A first paragraph.\n"
              "\n"
              "A second one.\n"
              "\n"
              "Options:\n"
              "  --a-rather-long-option VALUE\n"
              "                        said on the next line\n"
              "  --site DOMAIN         a description long enough to need a second line when the\n"
              "                        column starts where it does (repeatable)\n"
              "  --json                print the result as JSON\n"
              "  --timeout SECONDS     how long to wait for the daemon (default 6)\n"
              "  -h, --help            show this help\n");
}

}  // namespace
}  // namespace vantry::ctl
