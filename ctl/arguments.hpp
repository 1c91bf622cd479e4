#pragma once

// Command-line arguments of one subcommand: long options ("--name value",
// "--name=value", flags without a value), "-h" for "--help" where "help" is
// defined, "--" ending the options, and the positional arguments in order.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantry::ctl {

// Bad usage: the message says what is wrong; the caller adds how to get help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One option of a subcommand: what the parser accepts, and what the help and the
// shell completion say about it.
struct OptionDefinition {
    std::string name;                       // without the leading "--"
    std::string valueName;                  // "--name VALUE" in the help; empty for a flag; a
                                            // FILE value completes to file names
    std::string help;                       // one line (the help wraps it); " (repeatable)" is added
    bool repeatable = false;                // may be given more than once
    std::vector<std::string> choices = {};  // the values a shell may offer, when they are few

    bool takesValue() const { return !valueName.empty(); }
};

class Arguments {
  public:
    // Throws UsageError for an unknown option, a missing value, a value given to a
    // flag or an option repeated that may not be.
    static Arguments parse(const std::vector<std::string>& arguments,
                           const std::vector<OptionDefinition>& options);

    bool has(std::string_view name) const;
    // The option's value (the last one for a repeated option), or nothing.
    std::optional<std::string> value(std::string_view name) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> values(std::string_view name) const;
    const std::vector<std::string>& positional() const { return _positional; }

  private:
    std::map<std::string, std::vector<std::string>, std::less<>> _options;
    std::vector<std::string> _positional;
};

}  // namespace vantry::ctl
