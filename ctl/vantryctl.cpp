#include "ctl/vantryctl.hpp"

#include <algorithm>

#include "core/json_coding.hpp"
#include "core/version.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/completion_script.hpp"
#include "ctl/help_text.hpp"
#include "ctl/remote/remote_subcommand.hpp"
#include "ctl/subcommand_table.hpp"
#include "ctl/subcommands.hpp"

namespace vantry::ctl {

namespace {

// An error as scripts that asked for JSON read it: {"error": ..., "exit": N} on standard output.
int jsonError(Context& context, const std::string& message, int status) {
    context.out << json::encode(json::Json{{"error", message}, {"exit", status}}) << '\n';
    return status;
}

int fail(Context& context, bool json, const std::string& prefix, const std::string& message, int status,
         const std::string& hint = "") {
    if (json) return jsonError(context, message, status);
    context.err << prefix << message << '\n' << hint;
    return status;
}

int runSubcommand(const Subcommand& subcommand, const std::vector<std::string>& arguments, Context& context) {
    // Known before the arguments parse, so that even a usage error is answered in JSON.
    const bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
    try {
        const Arguments parsed = Arguments::parse(arguments, acceptedOptions(subcommand));
        if (parsed.has("help")) {
            context.out << subcommandHelp(subcommand);
            return exitSuccess;
        }
        const size_t count = parsed.positional().size();
        if (count < subcommand.minimumArguments || count > subcommand.maximumArguments) {
            throw UsageError(count < subcommand.minimumArguments ? "missing arguments"
                                                                 : "too many arguments");
        }
        Session session{context, parsed, subcommand.daemonTimeout.value_or(CommandChannel::defaultTimeout)};
        // Before a password is asked for: a command that cannot be taken is refused at once. The
        // status shows what it can of a stopped daemon; remote talks to a broker, and its agent,
        // which outlives the daemon's restarts, asks for itself.
        if (subcommand.daemonTimeout && subcommand.run != &subcommand::status &&
            subcommand.run != &subcommand::remote)
            session.requireDaemon();
        return subcommand.run(session);
    } catch (const UsageError& error) {
        return fail(context, json, "vantryctl " + subcommand.name + ": ", error.what(), exitUsage,
                    usageLine(subcommand) + "see 'vantryctl " + subcommand.name + " --help'\n");
    } catch (const NoAnswer& error) {
        return fail(context, json, "vantryctl: ", error.what(), exitNoAnswer);
    } catch (const std::exception& error) {
        return fail(context, json, "vantryctl: ", error.what(), exitFailure);
    }
}

// An unknown subcommand, with the nearest one when it is a near miss.
int unknownSubcommand(Context& context, const std::string& name) {
    std::string message = "unknown subcommand \"" + name + "\"";
    if (const Subcommand* nearest = nearestSubcommand(name))
        message += " \u2014 did you mean \"" + nearest->name + "\"?";
    return fail(context, false, "vantryctl: ", message, exitUsage, "see 'vantryctl --help'\n");
}

}  // namespace

int runVantryctl(const std::vector<std::string>& arguments, Context& context) {
    if (arguments.empty()) {
        context.err << overview();
        return exitUsage;
    }
    const std::string& name = arguments.front();
    if (name == "--help" || name == "-h" || name == "help") {
        // "vantryctl help SUB" is "vantryctl SUB --help".
        if (name == "help" && arguments.size() == 2) {
            const Subcommand* subcommand = findSubcommand(arguments[1]);
            if (!subcommand) return unknownSubcommand(context, arguments[1]);
            context.out << subcommandHelp(*subcommand);
            return exitSuccess;
        }
        context.out << overview();
        return exitSuccess;
    }
    if (name == "--version" || name == "-V") {
        context.out << "vantryctl " << vantryVersion << '\n';
        return exitSuccess;
    }
    // Not in the overview: packaging and the build call it.
    if (name == "--completion") {
        if (arguments.size() != 2 || arguments[1] != "bash") {
            context.err << "vantryctl: --completion takes one shell: bash\n";
            return exitUsage;
        }
        context.out << bashCompletionScript();
        return exitSuccess;
    }
    const Subcommand* subcommand = findSubcommand(name);
    if (!subcommand) return unknownSubcommand(context, name);
    return runSubcommand(*subcommand, {arguments.begin() + 1, arguments.end()}, context);
}

}  // namespace vantry::ctl
