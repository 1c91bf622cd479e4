#include "ctl/subcommands.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "core/allow_list.hpp"
#include "core/app/report_picture.hpp"
#include "core/app/report_range.hpp"
#include "core/app/report_summary.hpp"
#include "core/app/schedule_template.hpp"
#include "core/atomic_file.hpp"
#include "core/command_sanitizing.hpp"
#include "core/commitment_rule.hpp"
#include "core/daemon_state.hpp"
#include "core/joined.hpp"
#include "core/json_coding.hpp"
#include "core/pause_state.hpp"
#include "core/schedule_engine.hpp"
#include "core/stats_files.hpp"
#include "core/stored_config.hpp"
#include "ctl/blocklist_import_command.hpp"
#include "ctl/break_argument.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/dns_routing_probe.hpp"
#include "ctl/lock_argument.hpp"
#include "ctl/report_text.hpp"
#include "ctl/service_removal.hpp"
#include "ctl/template_text.hpp"
#include "ctl/text_format.hpp"
#include "system/browser_policy_places.hpp"

namespace vantry::ctl::subcommand {

namespace {

// Fills in the name alone and leaves the other BlockedApp fields at their defaults. No names give
// an empty vector, so an envelope field assigned from this is set even then.
std::vector<BlockedApp> appsNamed(const std::vector<std::string>& names) {
    std::vector<BlockedApp> apps;
    for (const std::string& name : names) {
        BlockedApp app;
        app.name = name;
        apps.push_back(std::move(app));
    }
    return apps;
}

// The --break windows; one whose start and end are the same lasts a whole day, which is taken
// only with --all-day, since it is more often a slip than meant.
std::vector<BreakWindow> breaksFrom(const Arguments& arguments) {
    const std::vector<std::string> texts = arguments.values("break");
    std::vector<BreakWindow> windows = breakArguments(texts);
    for (size_t index = 0; index < windows.size(); ++index) {
        if (windows[index].start == windows[index].end && !arguments.has("all-day")) {
            throw UsageError("--break " + texts[index] +
                             " starts and ends at the same time, a break all day long: "
                             "give --all-day if that is what you mean");
        }
    }
    return windows;
}

// Takes the option's name only for the message, so that a person who gave both --from and --to
// sees which one is wrong.
int minuteOfDay(const std::string& text, const std::string& option) {
    const std::optional<int> minutes = BreakWindow::minutes(text);
    if (!minutes) throw UsageError(option + " must be a time of day (HH:MM), not \"" + text + "\"");
    return *minutes;
}

// Pads with zeros and drops the seconds, so five past nine and 59 seconds reads 09:05. The size
// passed to snprintf keeps an unusually long year from running past the buffer.
std::string clockText(Moment moment, const Calendar& calendar) {
    const Calendar::Components parts = calendar.components(moment);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", parts.year, parts.month, parts.day,
                  parts.hour, parts.minute);
    return text;
}

// The parts of the configuration an update may carry in its JSON file.
constexpr std::string_view updateFileKeys[] = {"allowlist", "appBlocklist", "autoAddWWW", "blocklist",
                                               "breaks",    "focusName",    "rules"};

// Reads the settings of an update from a JSON object and returns them as an envelope. It goes
// through the same CommandEnvelope::decode as a whole command, so the values are written just as
// in the configuration. Unreadable files, wrong shapes and undecodable values all end as usage
// errors that name the file.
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
        // Refusing unknown keys does two things: a misspelt "blocklists" is reported instead of
        // being silently ignored, and the file cannot bring in envelope fields such as action or
        // password. A new key has to be added to updateFileKeys and to the message below.
        if (std::find(std::begin(updateFileKeys), std::end(updateFileKeys), key) ==
            std::end(updateFileKeys)) {
            throw UsageError(
                file + ": unknown key \"" + key +
                "\" (allowed: allowlist, appBlocklist, autoAddWWW, blocklist, breaks, focusName, "
                "rules)");
        }
        fields[key] = value;
    }
    // The file holds settings only, so the command's own fields are added before decoding.
    fields["id"] = "update";
    fields["action"] = "update";
    try {
        return CommandEnvelope::decode(fields);
    } catch (const std::exception& error) {
        throw UsageError(file + ": " + error.what());
    }
}

// The allowance lines of the status: each with its minutes left today and its opening.
void printAllowances(Context& context, const std::vector<AllowanceState>& allowances, Moment now) {
    for (const AllowanceState& allowance : allowances) {
        context.out << "allowance:  " << allowance.name << (allowance.app ? " (app)" : "") << ", "
                    << allowance.minutesLeft << " min left today";
        // The state file can be older than the end of an opening, so a time already past is not
        // shown as open.
        if (allowance.openUntil && *allowance.openUntil > now) {
            context.out << ", open until " << clockText(*allowance.openUntil, context.calendar) << " (in "
                        << durationText(int64_t(secondsBetween(now, *allowance.openUntil))) << ")";
        }
        context.out << '\n';
    }
}

// The lock, the delay and what waits for its moment, each with its time.
void printCommitment(Context& context, const DaemonState& state, Moment now) {
    const auto when = [&](Moment moment) {
        return clockText(moment, context.calendar) + " (in " +
               durationText(std::max<int64_t>(0, int64_t(secondsBetween(now, moment)))) + ")";
    };
    if (state.lockedUntil && *state.lockedUntil > now) {
        context.out << "lock:       until " << when(*state.lockedUntil)
                    << " \u2014 only stricter changes are accepted\n";
    }
    if (state.delayMinutes) {
        context.out << "delay:      loosening changes wait " << *state.delayMinutes << " min\n";
    }
    for (const PendingSummary& pending : state.pending) {
        context.out << "pending:    " << pending.description << ", takes effect at "
                    << when(pending.takesEffectAt) << " \u2014 vantryctl cancel withdraws it\n";
    }
}

// The DNS capture as the daemon's last pass left it and, where it is not on, why.
std::string captureText(const DaemonState& state, Moment now) {
    const std::string& capture = *state.dnsCapture;
    if (capture == "on") return "on \u2014 every lookup on this machine passes the forwarder";
    if (capture == "partial")
        return "partial \u2014 lookups asked of IPv6 link-local servers pass the forwarder by";
    const std::optional<std::string> why = state.nameBlocking ? state.nameBlocking->captureOff : std::nullopt;
    if (why) return capture + " \u2014 " + *why;
    if (capture == "unavailable")
        return "unavailable \u2014 lookups that do not ask the forwarder are not blocked";
    if (state.nameBlocking ? state.nameBlocking->reach == NameBlocking::Reach::nothing
                           : state.phase != "focus" || (state.pausedUntil && *state.pausedUntil > now)) {
        return "off (nothing is blocked now)";
    }
    return "off \u2014 lookups that do not ask the forwarder are not blocked; the daemon's log says why";
}

// The common path for actions that need nothing but, at most, the password. It is read before the
// envelope is sent, and left unset when needsPassword is false.
int simple(Session& session, CommandAction action, bool needsPassword, const std::string& done) {
    CommandEnvelope envelope;
    envelope.action = action;
    if (needsPassword) envelope.password = session.passwords().current();
    return session.report(session.send(envelope), done);
}

}  // namespace

int status(Session& session) {
    Context& context = session.context;
    std::optional<DaemonState> state;
    try {
        state = DaemonState::load(context.paths.stateFile());
    } catch (const std::exception&) {
        // No heartbeat: the status says what the daemon's answer tells, and no more.
    }
    // A ping needs no password, so a running daemon answers within a tick or two.
    const std::chrono::milliseconds timeout = session.timeout();
    bool answering = true;
    bool stopped = false;
    bool otherUser = false;
    bool configured = false;
    try {
        configured = session.configured(timeout);
    } catch (const NotTheConsoleUser&) {
        // Its state file still tells the truth.
        otherUser = true;
        configured = state && state->configured;
    } catch (const DaemonStopped&) {
        answering = false;
        stopped = true;
    } catch (const NoAnswer&) {
        answering = false;
    }
    const Moment now = context.now();
    const int64_t age = state ? std::max<int64_t>(0, int64_t(secondsBetween(state->updatedAt, now))) : 0;

    // Without an answer, the state file's last word.
    const bool isConfigured = answering ? configured : state && state->configured;
    // The browsers' policy places say themselves whether the lock stands.
    bool lockWanted = true;
    std::vector<std::string> allowlist;
    try {
        const StoredConfig config = StoredConfig::loadWithoutBlocklist(context.paths.configFile());
        lockWanted = config.lockBrowserDNS;
        allowlist = config.allowlist;
    } catch (const std::exception&) {
        // Unreadable: the lock counts as wanted, as it is by default, and no allow list is shown.
    }
    const BrowserLockState browsers = browserLockState(context.paths);
    // How far the block reaches, as the daemon's last pass left it; from a daemon that does not
    // say, what the resolver routes, where every lookup captured blocks every sub-domain.
    const bool captured =
        state && state->dnsCapture && (*state->dnsCapture == "on" || *state->dnsCapture == "partial");
    const std::string nameBlocking =
        state && state->nameBlocking ? state->nameBlocking->line() : dnsRoutingText(captured);
    if (session.json()) {
        json::Json result = json::Json::object();
        result["answering"] = answering;
        result["running"] = !stopped;
        result["configured"] = isConfigured;
        result["dnsRouting"] = nameBlocking;
        json::Json browserDNS = {
            {"lockWanted", lockWanted}, {"locked", json::Json::array()}, {"notLocked", json::Json::array()}};
        for (const BrowserLockState::Browser& browser : browsers.browsers) {
            if (browser.installed)
                browserDNS[browser.locked ? "locked" : "notLocked"].push_back(browser.name);
        }
        result["browserDNS"] = std::move(browserDNS);
        if (!allowlist.empty()) result["allowlist"] = allowlist;
        if (state) {
            result["phase"] = state->phase;
            if (state->phaseEndsAt) result["phaseEndsAt"] = json::fromMoment(*state->phaseEndsAt);
            if (state->pausedUntil) result["pausedUntil"] = json::fromMoment(*state->pausedUntil);
            if (state->dnsCapture) result["dnsCapture"] = *state->dnsCapture;
            if (state->nameBlocking) result["nameBlocking"] = state->nameBlocking->encode();
            if (state->consoleUser) result["consoleUser"] = *state->consoleUser;
            if (!state->allowances.empty()) result["allowances"] = json::encodedList(state->allowances);
            if (state->allowListFocus) result["allowListFocus"] = *state->allowListFocus;
            if (state->lockedUntil) result["lockedUntil"] = json::fromMoment(*state->lockedUntil);
            if (state->delayMinutes) result["delayMinutes"] = *state->delayMinutes;
            if (!state->pending.empty()) result["pending"] = json::encodedList(state->pending);
            result["daemonVersion"] = state->daemonVersion;
            result["heartbeatAgeSeconds"] = age;
        }
        context.out << json::encode(result) << '\n';
        return answering ? exitSuccess : exitNoAnswer;
    }

    // Who the daemon takes commands from, as the last heartbeat named them.
    const std::string consoleUser =
        state && state->consoleUser ? " (" + *state->consoleUser + ")" : std::string();
    if (answering) {
        context.out << "vantryd:    running" << (state ? " (version " + state->daemonVersion + ")" : "")
                    << (otherUser ? " \u2014 it takes commands only from the user at the console" +
                                        consoleUser + ", not from you"
                                  : "")
                    << '\n';
    } else if (stopped) {
        context.out << "vantryd:    " << DaemonStopped().what() << '\n';
    } else {
        context.out << "vantryd:    not answering (no answer within " << timeout.count() / 1000 << " s)\n";
    }
    if (state) {
        context.out << "heartbeat:  " << (age < 120 ? std::to_string(age) + " s" : durationText(age))
                    << " ago\n";
    }
    context.out << "configured: "
                << (isConfigured ? "yes"
                    : otherUser  ? "no \u2014 the user at the console" + consoleUser + " can set it up"
                                 : "no \u2014 run vantryctl setup")
                << '\n';
    if (isConfigured && !(state && state->configured)) {
        // Set up since the last heartbeat: the state file catches up within half a minute.
        context.out << "phase:      not known yet (the daemon refreshes its state every "
                    << DaemonState::refreshSeconds << " s)\n";
    } else if (state && isConfigured) {
        if (state->pausedUntil && *state->pausedUntil > now) {
            context.out << "blocking:   paused until " << clockText(*state->pausedUntil, context.calendar)
                        << " (in " << durationText(int64_t(secondsBetween(now, *state->pausedUntil)))
                        << ")\n";
        }
        const bool focus = state->phase == "focus";
        context.out << "phase:      " << (focus ? "focus" : "on a break");
        if (state->phaseEndsAt) {
            context.out << (focus ? ", next break at " : ", until ")
                        << clockText(*state->phaseEndsAt, context.calendar) << " (in "
                        << durationText(
                               std::max<int64_t>(0, int64_t(secondsBetween(now, *state->phaseEndsAt))))
                        << ")";
        } else if (focus) {
            context.out << ", no break scheduled";
        }
        context.out << '\n';
        printAllowances(context, state->allowances, now);
        printCommitment(context, *state, now);
    }
    context.out << "dns:        " << nameBlocking << '\n';
    if (state && state->dnsCapture) context.out << "capture:    " << captureText(*state, now) << '\n';
    if (!allowlist.empty()) {
        context.out << "allow list: " << joined(allowlist, ", ");
        if (state && state->allowListFocus)
            context.out << " \u2014 " << AllowList::statusText(*state->allowListFocus);
        context.out << '\n';
    }
    context.out << "browsers:   " << browsers.description(lockWanted) << '\n';
    return answering ? exitSuccess : exitNoAnswer;
}

// What is true once the daemon holds these breaks: blocking or on a break, and until when.
std::string setUpText(const std::vector<BreakWindow>& breaks, Moment now, const Calendar& calendar) {
    const Phase phase = ScheduleEngine::phase(now, breaks, {}, calendar);
    const auto when = [&](Moment moment) {
        const Calendar::Components at = calendar.components(moment);
        const Calendar::Components today = calendar.components(now);
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d", at.hour, at.minute);
        if (at.year == today.year && at.month == today.month && at.day == today.day) return std::string(text);
        return std::string(weekdayShortName(calendar.weekday(moment))) + " " + text;
    };
    if (const ConcreteBreak* current = phase.currentBreak())
        return "Set up \u2014 on a break until " + when(current->end()) + ", blocking from then.";
    if (const ConcreteBreak* next = phase.nextBreak())
        return "Set up \u2014 blocking now until " + when(next->start()) + ".";
    return "Set up \u2014 blocking now; no break is scheduled.";
}

int setup(Session& session) {
    const Arguments& arguments = session.arguments;
    if (!arguments.has("site") && !arguments.has("app") && !arguments.has("template") &&
        !arguments.has("break") && !arguments.has("allow")) {
        throw UsageError("nothing to block yet: give --site, --app or --template");
    }
    CommandEnvelope envelope;
    envelope.action = CommandAction::setup;
    envelope.blocklist = arguments.values("site");
    if (arguments.has("allow")) envelope.allowlist = arguments.values("allow");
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
    for (BreakWindow& window : breaksFrom(arguments)) breaks.push_back(std::move(window));
    envelope.breaks = std::move(breaks);
    envelope.autoAddWWW = !arguments.has("no-www");
    envelope.focusName = focusName;
    // A configured daemon has no token to give: say what to do instead.
    if (session.configured(session.timeout()))
        throw std::runtime_error("vantry is already set up \u2014 use vantryctl update (or uninstall first)");
    envelope.setupToken = session.setupToken();
    envelope.newPassword = session.passwords().newPassword();
    const std::vector<BreakWindow> sent = *envelope.breaks;
    return session.report(session.send(envelope),
                          setUpText(validWindows(sent), session.context.now(), session.context.calendar));
}

int update(Session& session) {
    const Arguments& arguments = session.arguments;
    CommandEnvelope envelope;
    if (const std::optional<std::string> file = arguments.value("file")) envelope = updateFromFile(*file);
    envelope.action = CommandAction::update;
    if (arguments.has("site")) envelope.blocklist = arguments.values("site");
    if (arguments.has("allow")) envelope.allowlist = arguments.values("allow");
    if (arguments.has("no-allow")) {
        if (arguments.has("allow")) throw UsageError("--allow and --no-allow exclude each other");
        envelope.allowlist = std::vector<std::string>{};
    }
    if (arguments.has("app")) envelope.appBlocklist = appsNamed(arguments.values("app"));
    if (arguments.has("break")) envelope.breaks = breaksFrom(arguments);
    if (arguments.has("no-breaks")) {
        if (arguments.has("break")) throw UsageError("--break and --no-breaks exclude each other");
        envelope.breaks = std::vector<BreakWindow>{};
    }
    if (arguments.has("www") && arguments.has("no-www"))
        throw UsageError("--www and --no-www exclude each other");
    if (arguments.has("www")) envelope.autoAddWWW = true;
    if (arguments.has("no-www")) envelope.autoAddWWW = false;
    if (const auto name = arguments.value("focus-name")) envelope.focusName = name;
    const bool changesPassword = arguments.has("new-password");
    if (!envelope.blocklist && !envelope.appBlocklist && !envelope.breaks && !envelope.rules &&
        !envelope.autoAddWWW && !envelope.focusName && !envelope.allowlist && !changesPassword) {
        throw UsageError("nothing to update");
    }
    PasswordInput passwords = session.passwords();
    envelope.password = passwords.current();
    if (changesPassword) envelope.newPassword = passwords.newPassword();
    return session.report(session.send(envelope), "Configuration updated.");
}

// An update that sets the allow list and nothing else, so the rest of the configuration stays. The
// table demands at least one SITE, which means that the list is not emptied this way.
int allow(Session& session) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::update;
    envelope.allowlist = session.arguments.positional();
    envelope.password = session.passwords().current();
    return session.report(session.send(envelope), "Allow list set: during focus, only these sites resolve.");
}

int pause(Session& session) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::pause;
    envelope.pauseMinutes = Session::positiveNumber(session.arguments.positional().at(0), "MINUTES");
    envelope.password = session.passwords().current();
    const int status = session.report(session.send(envelope), "Paused.");
    if (status == exitSuccess && *envelope.pauseMinutes > PauseState::maxMinutes && !session.json()) {
        session.context.err << "vantryctl: warning: a pause lasts at most " << PauseState::maxMinutes
                            << " minutes; " << *envelope.pauseMinutes << " were asked for\n";
    }
    return status;
}

int lock(Session& session) {
    const Arguments& arguments = session.arguments;
    const std::optional<std::string> until = arguments.value("until");
    const std::optional<std::string> length = arguments.value("for");
    if (until.has_value() == length.has_value()) throw UsageError("name either --until or --for");
    CommandEnvelope envelope;
    envelope.action = CommandAction::lock;
    try {
        if (until) {
            envelope.until = nextTimeOfDay(*until, session.context.now(), session.context.calendar);
        } else {
            envelope.minutes = parseLockLength(*length);
        }
    } catch (const std::invalid_argument& error) {
        throw UsageError(error.what());
    }
    return session.report(session.send(envelope), "Locked.");
}

int delay(Session& session) {
    const std::string& operand = session.arguments.positional().at(0);
    CommandEnvelope envelope;
    envelope.action = CommandAction::setDelay;
    envelope.minutes = operand == "0" ? 0 : Session::positiveNumber(operand, "MINUTES");
    // Only a shorter delay loosens; the password is asked for then, or when the configuration
    // in force cannot be read.
    bool loosening = true;
    try {
        const StoredConfig config = StoredConfig::loadWithoutBlocklist(session.context.paths.configFile());
        loosening = CommitmentRule::loosens(envelope, {config}, session.context.now());
    } catch (const std::exception&) {
        // Unreadable: taken as loosening, so the password is asked for.
    }
    if (loosening) envelope.password = session.passwords().current();
    return session.report(session.send(envelope), "Delay set.");
}

int cancel(Session& session) {
    return simple(session, CommandAction::cancel, false, "Nothing is pending any more.");
}

// Sends the minutes without a password; whether the break can be moved is the daemon's decision,
// and its refusal gives status 1.
int postpone(Session& session) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::postponeBreak;
    envelope.postponeMinutes = Session::positiveNumber(session.arguments.positional().at(0), "MINUTES");
    return session.report(session.send(envelope), "Break postponed.");
}

int add(Session& session) {
    // A list file takes a separate path, because a long one is sent as several commands.
    // Applications named with --app go along with it.
    if (const std::optional<std::string> list = session.arguments.value("from")) {
        return addFromList(session, *list, appsNamed(session.arguments.values("app")));
    }
    CommandEnvelope envelope;
    envelope.action = CommandAction::addBlocked;
    envelope.blocklist = session.arguments.positional();
    envelope.appBlocklist = appsNamed(session.arguments.values("app"));
    // Both fields were set just above, so they can be dereferenced. The table allows zero operands
    // for the sake of --app and --from, which leaves this test to catch a command that names
    // nothing.
    if (envelope.blocklist->empty() && envelope.appBlocklist->empty()) {
        throw UsageError("name at least one site or --app");
    }
    return session.report(session.send(envelope), "Added.");
}

int remove(Session& session) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::removeBlocked;
    envelope.blocklist = session.arguments.positional();
    envelope.appBlocklist = appsNamed(session.arguments.values("app"));
    if (envelope.blocklist->empty() && envelope.appBlocklist->empty()) {
        throw UsageError("name at least one site or --app");
    }
    envelope.password = session.passwords().current();
    return session.report(session.send(envelope), "Removed.");
}

// Opens a site or application, or closes it early with --end. The target is passed on as typed,
// without saying which of the two it is.
int use(Session& session) {
    const std::vector<std::string>& operands = session.arguments.positional();
    CommandEnvelope envelope;
    envelope.action = CommandAction::use;
    envelope.target = operands.at(0);
    if (session.arguments.has("end")) {
        if (operands.size() > 1) throw UsageError("--end takes no MINUTES");
        envelope.endUse = true;
        return session.report(session.send(envelope), operands[0] + " is blocked again.");
    }
    // Without MINUTES the field stays unset, which stands for all that is left of today's
    // allowance.
    if (operands.size() > 1) envelope.useMinutes = Session::positiveNumber(operands[1], "MINUTES");
    return session.report(session.send(envelope), operands[0] + " is open.");
}

int allowance(Session& session) {
    const std::vector<std::string>& operands = session.arguments.positional();
    const Allowance::Kind kind = session.arguments.has("app") ? Allowance::Kind::app : Allowance::Kind::site;
    const int64_t minutes = operands[1] == "0" ? 0 : Session::positiveNumber(operands[1], "MINUTES");
    const std::optional<Allowance> wanted = Allowance::named(kind, operands[0], minutes);
    if (!wanted) {
        throw UsageError(kind == Allowance::Kind::site ? "\"" + operands[0] + "\" is not a host name"
                                                       : "the application's name is empty");
    }
    CommandEnvelope envelope;
    envelope.action = CommandAction::setAllowance;
    envelope.allowance = wanted;
    // Only more minutes loosen the block; the password is asked for then, or when the
    // configuration in force cannot be read.
    bool loosening = true;
    try {
        const std::vector<Allowance> before =
            StoredConfig::loadWithoutBlocklist(session.context.paths.configFile()).allowances;
        loosening = loosens(before, settingAllowance(before, *wanted));
    } catch (const std::exception&) {
        // Unreadable: taken as loosening, so the password is asked for.
    }
    if (loosening) envelope.password = session.passwords().current();
    return session.report(session.send(envelope), "Allowance set.");
}

// Asks the daemon first whether it is configured, since that decides which proof to send. If it
// does not answer, the exception ends the subcommand before a password is asked for.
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
        // Printed only after success and not with --json, whose output stays a single JSON value.
        session.context.out << "Within two minutes, stop and remove the service as root:\n  "
                            << serviceRemovalCommand() << '\n';
    }
    return status;
}

int notifications(Session& session) {
    const std::string& state = session.arguments.positional().at(0);
    // After this test the state is one of two words, so comparing it with "on" below is enough to
    // tell them apart.
    if (state != "on" && state != "off")
        throw UsageError("notifications are on or off, not \"" + state + "\"");
    CommandEnvelope envelope;
    envelope.action = CommandAction::setNotifications;
    envelope.notifications = state == "on";
    return session.report(session.send(envelope), "Notifications turned " + state + ".");
}

int browserDNS(Session& session) {
    const std::string& state = session.arguments.positional().at(0);
    if (state != "on" && state != "off") throw UsageError("browser-dns is on or off, not \"" + state + "\"");
    CommandEnvelope envelope;
    envelope.action = CommandAction::setBrowserDNSLock;
    // The operand names the lock, not the encrypted DNS: "on" sets the lock and so turns DNS over
    // HTTPS off in the browsers.
    envelope.lockBrowserDNS = state == "on";
    // Letting the browsers pass the block loosens it.
    if (state == "off") envelope.password = session.passwords().current();
    return session.report(session.send(envelope), state == "on" ? "Encrypted DNS locked off in the browsers."
                                                                : "Browsers may use encrypted DNS again.");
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
    const std::vector<DailyStats> stats =
        StatsFiles::readDays(context.paths.statsDir(), dayKeys(*range, now, context.calendar));
    const ReportSummary summary =
        ReportSummary::make(stats, *range, !session.arguments.has("no-weekends"), now, context.calendar);
    // A picture asked for is written instead of the text.
    const std::pair<const char*, std::string (*)(const ReportSummary&, const Calendar&)> pictures[] = {
        {"html", ReportPicture::html}, {"svg", ReportPicture::svg}};
    bool wrote = false;
    for (const auto& [option, draw] : pictures) {
        if (const std::optional<std::string> file = session.arguments.value(option)) {
            writeFileAtomically(*file, draw(summary, context.calendar), {.mode = 0644});
            if (!session.json()) context.out << "Report written to " << *file << "\n";
            wrote = true;
        }
    }
    if (wrote) return exitSuccess;
    if (session.json()) {
        context.out << json::encode(reportJson(summary)) << '\n';
    } else {
        context.out << reportText(summary, context.calendar);
    }
    return exitSuccess;
}

// Needs no password, as ending a pause only brings the block back.
int resume(Session& session) { return simple(session, CommandAction::resume, false, "Blocking resumed."); }

int endBreak(Session& session) { return simple(session, CommandAction::endBreak, false, "Break ended."); }

// The daemon does the checking: the exit status is 0 if it accepts the password and 1 if it
// refuses.
int verify(Session& session) {
    return simple(session, CommandAction::verify, true, "The password is correct.");
}

int deleteStats(Session& session) {
    Context& context = session.context;
    if (!session.arguments.has("yes")) {
        if (!context.inIsTerminal) throw UsageError("this deletes the whole history: confirm with --yes");
        context.err << "Delete every statistics file, the whole history of focus, breaks and pauses? [y/N] "
                    << std::flush;
        std::string answer;
        std::getline(context.in, answer);
        if (answer != "y" && answer != "Y" && answer != "yes") {
            context.err << "vantryctl: nothing deleted\n";
            return exitFailure;
        }
    }
    return simple(session, CommandAction::deleteStatistics, false, "Statistics deleted.");
}

}  // namespace vantry::ctl::subcommand
