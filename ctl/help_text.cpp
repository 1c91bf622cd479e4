/*
 * Lays out help from the subcommand table, either one line for each subcommand or the full page of
 * a single one. The page is put together from pieces that end in their own line feed, and each
 * paragraph of the prose brings the blank line before it, so a subcommand without prose leaves no
 * gap.
 */
#include "ctl/help_text.hpp"

#include <cctype>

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

}  // namespace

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
