/*
 * Sorts a subcommand's arguments into options and positionals in one pass, checked against the
 * definitions given. An accepted option leaves at least one entry in its list, an empty string for
 * a flag, and the lookups build on that. The first mistake throws, so a caller never gets a
 * half-filled result.
 */
#include "ctl/arguments.hpp"

#include <algorithm>

namespace vantry::ctl {

Arguments Arguments::parse(const std::vector<std::string>& arguments,
                           const std::vector<OptionDefinition>& options) {
    Arguments result;
    bool optionsEnded = false;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // Tested before "--", so a second "--" after the first is an ordinary positional. A lone
        // "-" is one too, which leaves it free to mean standard input, and the empty check guards
        // argument[0].
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            result._positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name;
        std::optional<std::string> inlineValue;
        if (argument == "-h") {
            name = "help";
        } else if (argument.rfind("--", 0) == 0) {
            name = argument.substr(2);
            // Cut at the first equals sign: "--name=a=b" gives the value "a=b". "--name=" gives an
            // empty value that still counts as given, so the next argument is not taken.
            if (const size_t equals = name.find('='); equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name.resize(equals);
            }
        } else {
            throw UsageError("unknown option " + argument);
        }
        const auto known = std::find_if(options.begin(), options.end(),
                                        [&](const OptionDefinition& option) { return option.name == name; });
        if (known == options.end()) throw UsageError("unknown option --" + name);
        // Creates the entry on first use; a list that already holds something therefore means the
        // option was seen before.
        std::vector<std::string>& values = result._options[name];
        if (!values.empty() && !known->repeatable) throw UsageError("--" + name + " given more than once");
        if (!known->takesValue()) {
            if (inlineValue) throw UsageError("--" + name + " takes no value");
            // The empty string marks the flag as seen; without it a repeated flag would pass the
            // check above.
            values.emplace_back();
        } else if (inlineValue) {
            values.push_back(*inlineValue);
        } else if (index + 1 < arguments.size()) {
            // Taken as it stands, even with a leading dash, and the index moves on so that it is
            // not parsed again.
            values.push_back(arguments[++index]);
        } else {
            throw UsageError("--" + name + " needs a value");
        }
    }
    return result;
}

bool Arguments::has(std::string_view name) const { return _options.find(name) != _options.end(); }

std::optional<std::string> Arguments::value(std::string_view name) const {
    const auto found = _options.find(name);
    if (found == _options.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

std::vector<std::string> Arguments::values(std::string_view name) const {
    const auto found = _options.find(name);
    return found == _options.end() ? std::vector<std::string>{} : found->second;
}

}  // namespace vantry::ctl
