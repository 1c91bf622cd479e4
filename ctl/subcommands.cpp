#include "ctl/subcommands.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/app/report_range.hpp"
#include "core/app/report_summary.hpp"
#include "core/app/schedule_template.hpp"
#include "core/atomic_file.hpp"
#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/daemon_state.hpp"
#include "core/json_coding.hpp"
#include "core/stats_files.hpp"
#include "core/version.hpp"
#include "ctl/arguments.hpp"
#include "ctl/break_argument.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/password_input.hpp"
#include "ctl/report_text.hpp"
#include "ctl/template_text.hpp"
#include "ctl/text_format.hpp"

namespace vantry::ctl {

namespace {

// ---- What every subcommand shares ----

struct Session {
    Context& context;
    const Arguments& arguments;

    bool json() const { return arguments.has("json"); }

    std::chrono::milliseconds timeout(std::chrono::milliseconds fallback = CommandChannel::defaultTimeout) const {
        const std::optional<std::string> text = arguments.value("timeout");
        if (!text) return fallback;
        const int64_t seconds = positiveNumber(*text, "--timeout");
        return std::chrono::milliseconds(std::min<int64_t>(seconds, 3600) * 1000);
    }

    static int64_t positiveNumber(const std::string& text, const std::string& what) {
        int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
            throw UsageError(what + " must be a whole number above 0, not \"" + text + "\"");
        }
        return value;
    }

    PasswordInput passwords() const { return PasswordInput(arguments.has("password-stdin"), context.in); }

    CommandResponse send(CommandEnvelope envelope) const { return send(std::move(envelope), timeout()); }
    CommandResponse send(CommandEnvelope envelope, std::chrono::milliseconds wait) const {
        return CommandChannel(context.paths, wait).send(std::move(envelope));
    }

    // Prints the daemon's answer: its message (or `done` when it has none) on
    // success, its error text as it is otherwise.
    int report(const CommandResponse& response, const std::string& done) const {
        if (json()) {
            context.out << json::encode(response.encode()) << '\n';
        } else if (response.ok) {
            context.out << response.info.value_or(done) << '\n';
        } else {
            context.err << "vantryctl: " << response.error.value_or("the daemon refused the command") << '\n';
        }
        return response.ok ? exitSuccess : exitFailure;
    }

    // Whether the daemon is configured, by asking it.
    bool configured(std::chrono::milliseconds timeout) const {
        CommandEnvelope ping;
        ping.action = CommandAction::ping;
        return send(ping, timeout).info == std::optional<std::string>("configured");
    }

    std::string setupToken() const {
        try {
            return readFile(context.paths.setupTokenFile());
        } catch (const std::system_error&) {
            throw std::runtime_error(
                "no setup token to read at " + context.paths.setupTokenFile().string() +
                ". vantryd issues one to the user logged in at the console while it is not configured: "
                "is the daemon running, and are you that user?");
        }
    }
};

std::vector<BlockedApp> appsNamed(const std::vector<std::string>& names) {
    std::vector<BlockedApp> apps;
    for (const std::string& name : names) {
        BlockedApp app;
        app.name = name;
        apps.push_back(std::move(app));
    }
    return apps;
}

std::vector<BreakWindow> breaksFrom(const std::vector<std::string>& texts) {
    std::vector<BreakWindow> windows;
    for (const std::string& text : texts) {
        try {
            windows.push_back(parseBreakArgument(text));
        } catch (const std::invalid_argument& error) {
            throw UsageError(error.what());
        }
    }
    return windows;
}

int minuteOfDay(const std::string& text, const std::string& option) {
    const std::optional<int> minutes = BreakWindow::minutes(text);
    if (!minutes) throw UsageError(option + " must be a time of day (HH:MM), not \"" + text + "\"");
    return *minutes;
}

std::string clockText(Moment moment, const Calendar& calendar) {
    const Calendar::Components parts = calendar.components(moment);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", parts.year, parts.month, parts.day, parts.hour,
                  parts.minute);
    return text;
}

// ---- The subcommands ----

constexpr std::chrono::milliseconds statusTimeout{6000};

#ifdef __APPLE__
const std::string serviceRemoval = "sudo launchctl bootout system/" + std::string(VantryPaths::daemonLabel);
#else
const std::string serviceRemoval = "sudo systemctl disable --now vantryd";
#endif

int status(Session& session) {
    Context& context = session.context;
    std::optional<DaemonState> state;
    try {
        state = DaemonState::load(context.paths.stateFile());
    } catch (const std::exception&) {
    }
    // A ping needs no password, so a running daemon answers within a tick or two.
    const std::chrono::milliseconds timeout = session.timeout(statusTimeout);
    bool answering = true;
    bool configured = false;
    try {
        configured = session.configured(timeout);
    } catch (const NoAnswer&) {
        answering = false;
    }
    const Moment now = context.now();
    const int64_t age = state ? std::max<int64_t>(0, int64_t(secondsBetween(state->updatedAt, now))) : 0;

    // Without an answer, the state file's last word.
    const bool isConfigured = answering ? configured : state && state->configured;
    if (session.json()) {
        json::Json result = json::Json::object();
        result["answering"] = answering;
        result["configured"] = isConfigured;
        if (state) {
            result["phase"] = state->phase;
            if (state->phaseEndsAt) result["phaseEndsAt"] = json::fromMoment(*state->phaseEndsAt);
            result["daemonVersion"] = state->daemonVersion;
            result["heartbeatAgeSeconds"] = age;
        }
        context.out << json::encode(result) << '\n';
        return answering ? exitSuccess : exitNoAnswer;
    }

    if (answering) {
        context.out << "vantryd:    running" << (state ? " (version " + state->daemonVersion + ")" : "") << '\n';
    } else {
        context.out << "vantryd:    not answering (no answer within " << timeout.count() / 1000 << " s)\n";
    }
    if (state) {
        context.out << "heartbeat:  " << (age < 120 ? std::to_string(age) + " s" : durationText(age)) << " ago\n";
    }
    context.out << "configured: " << (isConfigured ? "yes" : "no — run vantryctl setup") << '\n';
    if (isConfigured && !(state && state->configured)) {
        // Set up since the last heartbeat: the state file catches up within half a minute.
        context.out << "phase:      not known yet (the daemon refreshes its state every 30 s)\n";
    } else if (state && isConfigured) {
        const bool focus = state->phase == "focus";
        context.out << "phase:      " << (focus ? "focus" : "on a break");
        if (state->phaseEndsAt) {
            context.out << (focus ? ", next break at " : ", until ") << clockText(*state->phaseEndsAt, context.calendar)
                        << " (in " << durationText(std::max<int64_t>(0, int64_t(secondsBetween(now, *state->phaseEndsAt))))
                        << ")";
        } else if (focus) {
            context.out << ", no break scheduled";
        }
        context.out << '\n';
    }
    return answering ? exitSuccess : exitNoAnswer;
}

int setup(Session& session) {
    const Arguments& arguments = session.arguments;
    CommandEnvelope envelope;
    envelope.action = CommandAction::setup;
    envelope.blocklist = arguments.values("site");
    envelope.appBlocklist = appsNamed(arguments.values("app"));
    std::vector<BreakWindow> breaks;
    std::optional<std::string> focusName = arguments.value("focus-name");
    if (const std::optional<std::string> id = arguments.value("template")) {
        const std::optional<ScheduleTemplate> chosen = ScheduleTemplate::named(*id);
        if (!chosen) throw UsageError("no template \"" + *id + "\" (see vantryctl templates)");
        ScheduleTemplateOptions options = chosen->defaults;
        if (const auto from = arguments.value("from")) options.rangeStart = minuteOfDay(*from, "--from");
        if (const auto to = arguments.value("to")) options.rangeEnd = minuteOfDay(*to, "--to");
        if (const auto days = arguments.value("days")) {
            try {
                options.days = parseDays(*days);
            } catch (const std::invalid_argument& error) {
                throw UsageError(error.what());
            }
        }
        if (arguments.has("free-outside")) options.freeOutsideRange = true;
        if (arguments.has("no-free-outside")) options.freeOutsideRange = false;
        breaks = chosen->windows(options);
        if (!focusName) focusName = chosen->suggestedFocusName;
    } else if (arguments.has("from") || arguments.has("to") || arguments.has("days") ||
               arguments.has("free-outside") || arguments.has("no-free-outside")) {
        throw UsageError("--from, --to, --days and --free-outside go with --template");
    }
    for (BreakWindow& window : breaksFrom(arguments.values("break"))) breaks.push_back(std::move(window));
    envelope.breaks = std::move(breaks);
    envelope.autoAddWWW = !arguments.has("no-www");
    envelope.focusName = focusName;
    envelope.setupToken = session.setupToken();
    envelope.newPassword = session.passwords().newPassword();
    return session.report(session.send(envelope), "Vantry is set up and blocking.");
}

// The parts of the configuration an update may carry in its JSON file.
constexpr std::string_view updateFileKeys[] = {"appBlocklist", "autoAddWWW", "blocklist",
                                               "breaks",       "focusName",  "rules"};

CommandEnvelope updateFromFile(const std::string& file) {
    json::Json content;
    try {
        content = json::parseFile(file);
    } catch (const std::exception& error) {
        throw UsageError("cannot read " + file + ": " + error.what());
    }
    if (!content.is_object()) throw UsageError(file + " must hold a JSON object");
    json::Json fields = json::Json::object();
    for (const auto& [key, value] : content.items()) {
        if (std::find(std::begin(updateFileKeys), std::end(updateFileKeys), key) == std::end(updateFileKeys)) {
            throw UsageError(file + ": unknown key \"" + key +
                             "\" (allowed: appBlocklist, autoAddWWW, blocklist, breaks, focusName, rules)");
        }
        fields[key] = value;
    }
    fields["id"] = "update";
    fields["action"] = "update";
    try {
        return CommandEnvelope::decode(fields);
    } catch (const std::exception& error) {
        throw UsageError(file + ": " + error.what());
    }
}

int update(Session& session) {
    const Arguments& arguments = session.arguments;
    CommandEnvelope envelope;
    if (const std::optional<std::string> file = arguments.value("file")) envelope = updateFromFile(*file);
    envelope.action = CommandAction::update;
    if (arguments.has("site")) envelope.blocklist = arguments.values("site");
    if (arguments.has("app")) envelope.appBlocklist = appsNamed(arguments.values("app"));
    if (arguments.has("break")) envelope.breaks = breaksFrom(arguments.values("break"));
    if (arguments.has("no-breaks")) {
        if (arguments.has("break")) throw UsageError("--break and --no-breaks exclude each other");
        envelope.breaks = std::vector<BreakWindow>{};
    }
    if (arguments.has("www") && arguments.has("no-www")) throw UsageError("--www and --no-www exclude each other");
    if (arguments.has("www")) envelope.autoAddWWW = true;
    if (arguments.has("no-www")) envelope.autoAddWWW = false;
    if (const auto name = arguments.value("focus-name")) envelope.focusName = name;
    const bool changesPassword = arguments.has("new-password");
    if (!envelope.blocklist && !envelope.appBlocklist && !envelope.breaks && !envelope.rules &&
        !envelope.autoAddWWW && !envelope.focusName && !changesPassword) {
        throw UsageError("nothing to update");
    }
    PasswordInput passwords = session.passwords();
    envelope.password = passwords.current();
    if (changesPassword) envelope.newPassword = passwords.newPassword();
    return session.report(session.send(envelope), "Configuration updated.");
}

int simple(Session& session, CommandAction action, bool needsPassword, const std::string& done) {
    CommandEnvelope envelope;
    envelope.action = action;
    if (needsPassword) envelope.password = session.passwords().current();
    return session.report(session.send(envelope), done);
}

int pause(Session& session) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::pause;
    envelope.pauseMinutes = Session::positiveNumber(session.arguments.positional().at(0), "MINUTES");
    envelope.password = session.passwords().current();
    return session.report(session.send(envelope), "Paused.");
}

int postpone(Session& session) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::postponeBreak;
    envelope.postponeMinutes = Session::positiveNumber(session.arguments.positional().at(0), "MINUTES");
    return session.report(session.send(envelope), "Break postponed.");
}

int add(Session& session) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::addBlocked;
    envelope.blocklist = session.arguments.positional();
    envelope.appBlocklist = appsNamed(session.arguments.values("app"));
    if (envelope.blocklist->empty() && envelope.appBlocklist->empty()) {
        throw UsageError("name at least one site or --app");
    }
    return session.report(session.send(envelope), "Added.");
}

int uninstall(Session& session) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::uninstall;
    envelope.purge = session.arguments.has("purge");
    // A configured daemon wants the password; before setup, the console user's token.
    if (session.configured(session.timeout())) {
        envelope.password = session.passwords().current();
    } else {
        envelope.setupToken = session.setupToken();
    }
    const int status = session.report(session.send(envelope), "Vantry is being removed.");
    // The daemon lifts its block and waits two minutes for its service to be
    // stopped; after that it would start blocking again.
    if (status == exitSuccess && !session.json()) {
        session.context.out << "Within two minutes, stop and remove the service as root:\n  " << serviceRemoval << '\n';
    }
    return status;
}

int templates(Session& session) {
    if (session.json()) {
        session.context.out << json::encode(templatesJson()) << '\n';
    } else {
        session.context.out << templatesText();
    }
    return exitSuccess;
}

int report(Session& session) {
    Context& context = session.context;
    const std::string& rangeName = session.arguments.positional().at(0);
    const std::optional<ReportRange> range = reportRange(rangeName);
    if (!range) throw UsageError("the range is today, week or month, not \"" + rangeName + "\"");
    const Moment now = context.now();
    std::vector<DailyStats> stats;
    for (const std::string& day : dayKeys(*range, now, context.calendar)) {
        if (std::optional<DailyStats> stored = StatsFiles::readDay(context.paths.statsDir(), day)) {
            stats.push_back(std::move(*stored));
        }
    }
    const ReportSummary summary =
        ReportSummary::make(stats, *range, !session.arguments.has("no-weekends"), now, context.calendar);
    if (session.json()) {
        context.out << json::encode(reportJson(summary)) << '\n';
    } else {
        context.out << reportText(summary, context.calendar);
    }
    return exitSuccess;
}

// ---- The table ----

struct Subcommand {
    std::string name;
    std::string usage;  // after "vantryctl NAME"
    std::string summary;
    std::string details;
    std::vector<OptionDefinition> options;
    size_t minimumArguments = 0;
    size_t maximumArguments = 0;
    std::function<int(Session&)> run;
};

const OptionDefinition passwordStdin{"password-stdin"};

const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> table = {
        {"status", "", "show whether vantryd runs, is set up, and the phase",
         "Reads the daemon's state file and asks the daemon whether it is configured.\n", {}, 0, 0, status},
        {"setup", "[options]", "set vantryd up for the first time",
         "Run as the user logged in at the console (the daemon gives that user a setup token).\n"
         "The new password is asked for twice, or read from the first line of standard input\n"
         "with --password-stdin.\n\n"
         "  --site DOMAIN         a site to block (repeatable)\n"
         "  --app NAME            an application to keep closed (repeatable)\n"
         "  --break WINDOW        a break window HH:MM-HH:MM[@DAYS][=NAME], e.g.\n"
         "                        12:00-13:00@mon-fri=Lunch (repeatable)\n"
         "  --template ID         the break windows of a ready-made schedule (vantryctl templates),\n"
         "    --from HH:MM --to HH:MM --days DAYS --free-outside | --no-free-outside\n"
         "                        change the template's range, days and free time\n"
         "  --focus-name NAME     what the focus time is called\n"
         "  --no-www              do not add www. to every site\n"
         "  --password-stdin      read the password from standard input\n",
         {{"site", true, true},
          {"app", true, true},
          {"break", true, true},
          {"template", true},
          {"from", true},
          {"to", true},
          {"days", true},
          {"free-outside"},
          {"no-free-outside"},
          {"focus-name", true},
          {"no-www"},
          passwordStdin},
         0, 0, setup},
        {"pause", "MINUTES", "suspend blocking for some minutes (password)",
         "  --password-stdin      read the password from standard input\n", {passwordStdin}, 1, 1, pause},
        {"resume", "", "end a pause and block again", "", {}, 0, 0,
         [](Session& session) { return simple(session, CommandAction::resume, false, "Blocking resumed."); }},
        {"postpone", "MINUTES", "move the next break later", "", {}, 1, 1, postpone},
        {"end-break", "", "end the running break and block at once", "", {}, 0, 0,
         [](Session& session) { return simple(session, CommandAction::endBreak, false, "Break ended."); }},
        {"add", "SITE... [--app NAME]...", "add sites and applications to the blocklists", "",
         {{"app", true, true}}, 0, SIZE_MAX, add},
        {"update", "[options]", "replace parts of the configuration (password)",
         "Each option replaces that whole part of the configuration; what is not named stays.\n\n"
         "  --file FILE           a JSON object with any of blocklist, appBlocklist, breaks,\n"
         "                        rules, autoAddWWW, focusName (in the configuration's own form)\n"
         "  --site DOMAIN         the new blocklist (repeatable)\n"
         "  --app NAME            the new application list (repeatable)\n"
         "  --break WINDOW        the new break windows (repeatable), or --no-breaks\n"
         "  --www | --no-www      add www. to every site, or not\n"
         "  --focus-name NAME     rename the focus time (empty: no name)\n"
         "  --new-password        set a new password (asked for twice)\n"
         "  --password-stdin      read the password, then any new one, line by line from\n"
         "                        standard input\n",
         {{"file", true},
          {"site", true, true},
          {"app", true, true},
          {"break", true, true},
          {"no-breaks"},
          {"www"},
          {"no-www"},
          {"focus-name", true},
          {"new-password"},
          passwordStdin},
         0, 0, update},
        {"verify", "", "check the password",
         "  --password-stdin      read the password from standard input\n", {passwordStdin}, 0, 0,
         [](Session& session) { return simple(session, CommandAction::verify, true, "The password is correct."); }},
        {"delete-stats", "", "delete every statistics file", "", {}, 0, 0,
         [](Session& session) {
             return simple(session, CommandAction::deleteStatistics, false, "Statistics deleted.");
         }},
        {"uninstall", "[--purge]", "remove the block and the daemon's files (password)",
         "Before setup the setup token stands in for the password.\n\n"
         "  --purge               also delete the configuration and statistics\n"
         "  --password-stdin      read the password from standard input\n",
         {{"purge"}, passwordStdin}, 0, 0, uninstall},
        {"templates", "", "list the ready-made schedules and the breaks they make", "", {}, 0, 0, templates},
        {"report", "today|week|month [--no-weekends]", "focus, break and pause time, top sites and apps", "",
         {{"no-weekends"}}, 1, 1, report},
    };
    return table;
}

// Every subcommand also takes these.
const std::vector<OptionDefinition> commonOptions = {{"json"}, {"timeout", true}};

std::string subcommandHelp(const Subcommand& subcommand) {
    std::string text = "usage: vantryctl " + subcommand.name;
    if (!subcommand.usage.empty()) text += " " + subcommand.usage;
    std::string summary = subcommand.summary;
    summary[0] = char(std::toupper(static_cast<unsigned char>(summary[0])));
    text += "\n\n" + summary + ".\n";
    if (!subcommand.details.empty()) text += "\n" + subcommand.details;
    text += "\n  --json                print the result as JSON\n"
            "  --timeout SECONDS     how long to wait for the daemon (default 15)\n";
    return text;
}

std::string overview() {
    std::string text =
        "usage: vantryctl SUBCOMMAND [options]\n\n"
        "Drives the vantryd daemon as the logged-in user.\n\nSubcommands:\n";
    for (const Subcommand& subcommand : subcommands()) {
        std::string name = subcommand.name;
        name.resize(std::max<size_t>(name.size() + 2, 14), ' ');
        text += "  " + name + subcommand.summary + "\n";
    }
    text +=
        "\nvantryctl SUBCOMMAND --help tells more. Exit status: 0 done, 1 refused or failed,\n"
        "2 bad usage, 3 the daemon did not answer.\n";
    return text;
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
    const auto& table = subcommands();
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const Subcommand& entry) { return entry.name == name; });
    if (found == table.end()) {
        context.err << "vantryctl: unknown subcommand \"" << name << "\"\n" << overview();
        return exitUsage;
    }
    std::vector<OptionDefinition> options = found->options;
    options.insert(options.end(), commonOptions.begin(), commonOptions.end());
    try {
        const Arguments parsed = Arguments::parse({arguments.begin() + 1, arguments.end()}, options);
        if (parsed.has("help")) {
            context.out << subcommandHelp(*found);
            return exitSuccess;
        }
        const size_t count = parsed.positional().size();
        if (count < found->minimumArguments || count > found->maximumArguments) {
            throw UsageError(count < found->minimumArguments ? "missing arguments" : "too many arguments");
        }
        Session session{context, parsed};
        return found->run(session);
    } catch (const UsageError& error) {
        context.err << "vantryctl " << name << ": " << error.what() << "\n" << subcommandHelp(*found);
        return exitUsage;
    } catch (const NoAnswer& error) {
        context.err << "vantryctl: " << error.what() << '\n';
        return exitNoAnswer;
    } catch (const std::exception& error) {
        context.err << "vantryctl: " << error.what() << '\n';
        return exitFailure;
    }
}

}  // namespace vantry::ctl
