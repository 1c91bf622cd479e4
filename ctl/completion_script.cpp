/*
 * Writes a bash function as text, with one case branch for each entry of the subcommand table,
 * chosen by the second word on the command line. Inside a branch the word before the cursor
 * decides: after an option that takes a value it is the value that gets completed, otherwise the
 * options or the operand choices are offered.
 */
#include "ctl/completion_script.hpp"

#include <vector>

#include "ctl/subcommand_table.hpp"

namespace vantry::ctl {

namespace {

// The words in single quotes; the table's names and choices hold no quote.
std::string wordList(const std::vector<std::string>& words) {
    std::string text = "'";
    // The opening quote already counts as one character, so a space is added only once a word is
    // there: "add" and "list" give 'add list'.
    for (const std::string& word : words) text += (text.size() > 1 ? " " : "") + word;
    return text + "'";
}

// compgen -W keeps the words that begin with $cur; the "--" stops a $cur such as --from from being
// taken as an option of compgen itself.
std::string compgen(const std::vector<std::string>& words) {
    return "COMPREPLY=($(compgen -W " + wordList(words) + " -- \"$cur\"))";
}

// One branch of the case on the subcommand: its options, and after an option
// that takes a value, that value's choices, file names, or nothing.
std::string subcommandBranch(const Subcommand& subcommand) {
    std::vector<std::string> options;
    std::string valueBranches;
    std::string freeValues;  // options whose value a shell cannot guess
    for (const OptionDefinition& option : acceptedOptions(subcommand)) {
        options.push_back("--" + option.name);
        if (!option.takesValue()) continue;
        if (!option.choices.empty()) {
            valueBranches += "        --" + option.name + ") " + compgen(option.choices) + " ;;\n";
        } else if (option.valueName == "FILE") {
            // COMPREPLY is still empty here, so "-o default" makes readline fall back to file
            // names. The redirection hides the error message where compopt is not available.
            valueBranches += "        --" + option.name + ") compopt -o default 2>/dev/null ;;\n";
        } else {
            freeValues += (freeValues.empty() ? "--" : "|--") + option.name;
        }
    }
    // These options share one branch that does nothing, which keeps the "*" branch from offering
    // options where a value is due. Without such options the pattern would be empty, a syntax
    // error in bash.
    if (!freeValues.empty()) valueBranches += "        " + freeValues + ") ;;\n";
    std::string text = "    " + subcommand.name + ")\n        case $prev in\n" + valueBranches;
    text += "        *)\n            if [[ $cur == -* ]]; then\n                " + compgen(options) + "\n";
    if (!subcommand.operandChoices.empty()) {
        text += "            else\n                " + compgen(subcommand.operandChoices) + "\n";
    }
    return text + "            fi ;;\n        esac ;;\n";
}

}  // namespace

std::string bashCompletionScript() {
    std::vector<std::string> names;
    std::string branches;
    for (const Subcommand& subcommand : subcommands()) {
        names.push_back(subcommand.name);
        branches += subcommandBranch(subcommand);
    }
    names.insert(names.end(), {"--help", "--version"});
    return "# bash completion for vantryctl (written by vantryctl --completion bash)\n"
           "_vantryctl() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    COMPREPLY=()\n"
           "    if ((COMP_CWORD == 1)); then\n"
           "        " +
           compgen(names) +
           "\n"
           "        return\n"
           "    fi\n"
           "    case ${COMP_WORDS[1]} in\n" +
           branches +
           "    esac\n"
           "}\n"
           "complete -F _vantryctl vantryctl\n";
}

}  // namespace vantry::ctl
