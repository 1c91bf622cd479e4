// The generated bash completion, run in bash on partial command lines.

#include "ctl/completion_script.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "core/app/schedule_template.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

// What the completion offers for the last word of `words` (the word being typed).
std::vector<std::string> completions(const std::filesystem::path& script,
                                     const std::vector<std::string>& words) {
    // The whole bash program sits in single quotes for the shell that popen starts, and each word
    // in double quotes inside it. A quote or a dollar sign in a word would therefore change the
    // command.
    std::string command = "bash --norc --noprofile -c 'source " + script.string() + "; COMP_WORDS=(";
    for (const std::string& word : words) command += " \"" + word + "\"";
    // COMP_CWORD is the zero-based index of the last word, 1 for {"vantryctl", "re"}, so `words`
    // must not be empty. Error output is merged in, which makes a failing script show up as
    // unexpected offers.
    command += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
               "; _vantryctl; printf \"%s\\n\" \"${COMPREPLY[@]}\"' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {"(bash did not start)"};
    std::string output;
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, count);
    ::pclose(pipe);
    std::vector<std::string> offered;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // With an empty COMPREPLY printf still prints one newline; skipping blank lines turns that
        // into an empty list.
        if (!line.empty()) offered.push_back(line);
    }
    return offered;
}

TEST(CompletionScriptTest, OffersSubcommandsOptionsAndChoices) {
    testing::TempRoot root;
    const std::filesystem::path script = root.write("vantryctl.bash", bashCompletionScript());
    std::vector<std::string> templateIds;
    for (const ScheduleTemplate& entry : ScheduleTemplate::all()) templateIds.push_back(entry.id);

    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        {{"vantryctl", "re"}, {"resume", "remove", "report", "remote"}},
        {{"vantryctl", "--v"}, {"--version"}},
        {{"vantryctl", "setup", "--te"}, {"--template"}},
        {{"vantryctl", "setup", "--no-"}, {"--no-free-outside", "--no-www"}},
        {{"vantryctl", "setup", "--template", ""}, templateIds},
        {{"vantryctl", "setup", "--template", "wor"}, {"workday"}},
        {{"vantryctl", "setup", "--site", ""}, {}},    // a domain: nothing to guess
        {{"vantryctl", "setup", "--site", "--"}, {}},  // still the value of --site
        {{"vantryctl", "update", "--file", "x"}, {}},  // file names, from bash itself
        {{"vantryctl", "report", ""}, {"today", "week", "month"}},
        {{"vantryctl", "notifications", ""}, {"on", "off"}},
        {{"vantryctl", "browser-dns", ""}, {"on", "off"}},
        {{"vantryctl", "report", "--"},
         {"--no-weekends", "--html", "--svg", "--json", "--help"}},  // no --timeout
        {{"vantryctl", "pause", "--p"}, {"--password-stdin"}},
        {{"vantryctl", "pause", ""}, {}},  // minutes
        {{"vantryctl", "add", "a.example", "--"}, {"--app", "--from", "--json", "--timeout", "--help"}},
        {{"vantryctl", "frobnicate", "--"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(completions(script, c.words), c.offered);
    }
}

}  // namespace
}  // namespace vantry::ctl
