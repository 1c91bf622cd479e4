/*
 * Takes the command line from its first word to an exit status. The top-level options are answered
 * directly; any other word is looked up in the subcommand table and its body run with a Session
 * built from the remaining arguments. Results go to context.out and complaints to context.err, and
 * exceptions from parsing or from the body become exit statuses in one place.
 */
#include "ctl/vantryctl.hpp"

#include "core/version.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/completion_script.hpp"
#include "ctl/help_text.hpp"
#include "ctl/subcommand_table.hpp"

namespace vantry::ctl {

namespace {

int runSubcommand(const Subcommand& subcommand, const std::vector<std::string>& arguments, Context& context) {
    try {
        const Arguments parsed = Arguments::parse(arguments, acceptedOptions(subcommand));
        // Help is answered before the arguments are counted, so it also works when required ones
        // are missing.
        if (parsed.has("help")) {
            context.out << subcommandHelp(subcommand);
            return exitSuccess;
        }
        const size_t count = parsed.positional().size();
        if (count < subcommand.minimumArguments || count > subcommand.maximumArguments) {
            throw UsageError(count < subcommand.minimumArguments ? "missing arguments"
                                                                 : "too many arguments");
        }
        // Built only after the count check, so a body can rely on the table's limits for its
        // positional arguments. A subcommand without its own timeout gets the channel's default.
        Session session{context, parsed, subcommand.daemonTimeout.value_or(CommandChannel::defaultTimeout)};
        return subcommand.run(session);
    } catch (const UsageError& error) {
        // Handlers are tried in order, so the one for std::exception has to stay last; placed
        // earlier, it would also catch the more specific types derived from it and lose their exit
        // statuses.
        context.err << "vantryctl " << subcommand.name << ": " << error.what() << "\n"
                    << subcommandHelp(subcommand);
        return exitUsage;
    } catch (const NoAnswer& error) {
        context.err << "vantryctl: " << error.what() << '\n';
        return exitNoAnswer;
    } catch (const std::exception& error) {
        context.err << "vantryctl: " << error.what() << '\n';
        return exitFailure;
    }
}

}  // namespace

int runVantryctl(const std::vector<std::string>& arguments, Context& context) {
    if (arguments.empty()) {
        context.err << overview();
        return exitUsage;
    }
    const std::string& name = arguments.front();
    if (name == "--help" || name == "-h" || name == "help") {
        context.out << overview();
        return exitSuccess;
    }
    if (name == "--version") {
        context.out << "vantryctl " << vantryVersion << '\n';
        return exitSuccess;
    }
    // Not in the overview: packaging and the build call it.
    if (name == "--completion") {
        // The size includes "--completion" itself, so 2 means exactly one shell name.
        if (arguments.size() != 2 || arguments[1] != "bash") {
            context.err << "vantryctl: --completion takes one shell: bash\n";
            return exitUsage;
        }
        context.out << bashCompletionScript();
        return exitSuccess;
    }
    const Subcommand* subcommand = findSubcommand(name);
    if (!subcommand) {
        context.err << "vantryctl: unknown subcommand \"" << name << "\"\n" << overview();
        return exitUsage;
    }
    // The subcommand's name is left out, so positional arguments are counted from the word after
    // it.
    return runSubcommand(*subcommand, {arguments.begin() + 1, arguments.end()}, context);
}

}  // namespace vantry::ctl
