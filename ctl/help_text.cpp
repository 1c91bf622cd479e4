#include "ctl/help_text.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/unicode_text.hpp"
#include "ctl/text_format.hpp"

namespace vantry::ctl {

namespace {

constexpr size_t lineWidth = 80;
// Where option descriptions start; a longer option name puts its description
// on the next line.
constexpr size_t descriptionColumn = 24;
// The usage line spells out at most this many of a subcommand's own options.
constexpr size_t optionsInUsage = 2;

// Shared by the usage line and the option column, so an option reads the same in both.
std::string optionLabel(const OptionDefinition& option) {
    std::string label = (option.name == "help" ? "-h, --" : "--") + option.name;
    if (option.takesValue()) label += " " + option.valueName;
    return label;
}

std::string paragraphs(const std::string& prose) {
    std::string text;
    size_t start = 0;
    while (start < prose.size()) {
        // The last paragraph has no blank line after it and runs to the end of the text. Adding 2
        // then puts start past the size, which ends the loop.
        size_t end = prose.find("\n\n", start);
        if (end == std::string::npos) end = prose.size();
        text += "\n";
        for (const std::string& line : wrappedLines(prose.substr(start, end - start), lineWidth)) {
            text += line + "\n";
        }
        start = end + 2;
    }
    return text;
}

std::string optionLines(const OptionDefinition& option) {
    std::string text = "  " + optionLabel(option);
    size_t used = characterCount(text);
    // At least two spaces must separate label and description. "  --from FILE" is 13 wide and gets
    // 11 spaces up to column 24; a label wider than 22, indent included, ends its line, and with
    // used back at 0 the description starts after 24 spaces. This also keeps the unsigned
    // subtraction below from wrapping.
    if (used + 2 > descriptionColumn) {
        text += "\n";
        used = 0;
    }
    const std::string help = option.help + (option.repeatable ? " (repeatable)" : "");
    for (const std::string& line : wrappedLines(help, lineWidth - descriptionColumn)) {
        text += std::string(descriptionColumn - used, ' ') + line + "\n";
        // Only the first line shares its row with the label; the following ones are indented by
        // the whole column.
        used = 0;
    }
    return text;
}

// Letters to change, add or drop to turn one text into the other.
size_t editDistance(std::string_view from, std::string_view to) {
    std::vector<size_t> row(to.size() + 1);
    for (size_t column = 0; column <= to.size(); ++column) row[column] = column;
    for (size_t line = 1; line <= from.size(); ++line) {
        size_t diagonal = row[0];
        row[0] = line;
        for (size_t column = 1; column <= to.size(); ++column) {
            const size_t above = row[column];
            row[column] = std::min(
                {above + 1, row[column - 1] + 1, diagonal + (from[line - 1] == to[column - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

}  // namespace

std::string usageLine(const Subcommand& subcommand) {
    std::string text = "usage: vantryctl " + subcommand.name;
    if (subcommand.options.size() > optionsInUsage) {
        text += " [options]";
    } else {
        for (const OptionDefinition& option : subcommand.options) {
            text += " [" + optionLabel(option) + "]" + (option.repeatable ? "..." : "");
        }
    }
    if (!subcommand.operands.empty()) text += " " + subcommand.operands;
    return text + "\n";
}

const Subcommand* nearestSubcommand(std::string_view typed) {
    const Subcommand* nearest = nullptr;
    size_t best = 3;  // at most two letters off
    size_t starting = 0;
    const Subcommand* startsWith = nullptr;
    for (const Subcommand& subcommand : subcommands()) {
        if (!typed.empty() && subcommand.name.starts_with(typed)) {
            ++starting;
            startsWith = &subcommand;
        }
        const size_t distance = editDistance(typed, subcommand.name);
        if (distance < best && distance < subcommand.name.size()) {
            best = distance;
            nearest = &subcommand;
        }
    }
    if (starting == 1) return startsWith;
    return nearest;
}

std::string overview() {
    std::string text =
        "usage: vantryctl SUBCOMMAND [options]\n\n"
        "Drives the vantryd daemon as the logged-in user.\n\nSubcommands:\n";
    for (const Subcommand& subcommand : subcommands()) {
        text += "  " + paddedRight(subcommand.name + "  ", 14) + subcommand.summary + "\n";
    }
    text +=
        "\nvantryctl SUBCOMMAND --help tells more. Exit status: 0 done, 1 refused or failed,\n"
        "2 bad usage, 3 the daemon did not answer.\n";
    return text;
}

std::string subcommandHelp(const Subcommand& subcommand) {
    std::string summary = subcommand.summary;
    // Done on a copy, since overview() prints the summary as the table has it. The cast matters
    // because toupper is undefined for the negative values a plain char can hold.
    summary[0] = char(std::toupper(static_cast<unsigned char>(summary[0])));
    std::string text = usageLine(subcommand) + "\n" + summary + ".\n" + paragraphs(subcommand.details);
    text += "\nOptions:\n";
    for (const OptionDefinition& option : acceptedOptions(subcommand)) text += optionLines(option);
    return text;
}

}  // namespace vantry::ctl
