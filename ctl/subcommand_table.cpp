#include "ctl/subcommand_table.hpp"

#include <algorithm>
#include <cstdint>

#include "core/app/report_range.hpp"
#include "core/app/schedule_template.hpp"
#include "ctl/apps_command.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/event_log.hpp"
#include "ctl/indicator_command.hpp"
#include "ctl/list_command.hpp"
#include "ctl/remote/remote_subcommand.hpp"
#include "ctl/rules_command.hpp"
#include "ctl/subcommands.hpp"
#include "ctl/why_command.hpp"

namespace vantry::ctl {

namespace {

using std::chrono::milliseconds;

// A ping needs no password, so a running daemon answers within a tick or two.
constexpr milliseconds statusTimeout{6000};
constexpr milliseconds commandTimeout = CommandChannel::defaultTimeout;
// A remote command waits for the broker and then for every device's daemon.
constexpr milliseconds remoteTimeout{20000};

// Shared by the subcommands that read just the current password. setup and update describe
// --password-stdin in their own words, because they read a new password from there as well. This
// string is built during static initialisation, so subcommands() must not be called from another
// file's static initialiser, which could run earlier.
const std::string passwordText = "read the password from standard input";

// Collects the ids that --template offers as its choices, in the order of ScheduleTemplate::all().
// Taking them from the templates themselves means a new template shows up here without an edit to
// the table. The setup subcommand still looks the id up itself and refuses one it does not find.
std::vector<std::string> templateIds() {
    std::vector<std::string> ids;
    for (const ScheduleTemplate& entry : ScheduleTemplate::all()) ids.push_back(entry.id);
    return ids;
}

// Collects the operand choices of the report subcommand from allReportRanges. The operands text
// "today|week|month" in the table and the error message in subcommand::report are written by hand,
// so a new range needs a change in both of those as well.
std::vector<std::string> reportRangeNames() {
    std::vector<std::string> names;
    for (const ReportRange range : allReportRanges) names.emplace_back(rawValue(range));
    return names;
}

std::vector<Subcommand> makeTable() {
    return {
        {.name = "status",
         .summary = "show whether vantryd runs, is set up, and the phase",
         .details = "Reads the daemon's state file and asks the daemon whether it is configured.",
         .daemonTimeout = statusTimeout,
         .run = subcommand::status},
        {.name = "setup",
         .summary = "set vantryd up for the first time",
         .details = "Run as the user logged in at the console (the daemon gives that user a setup token). "
                    "The new password is asked for twice, or read from the first line of standard input "
                    "with --password-stdin.",
         .options = {{"site", "DOMAIN", "a site to block", true},
                     {"allow", "DOMAIN", "a site allow-list focus lets through (see vantryctl allow)", true},
                     {"app", "NAME", "an application to keep closed", true},
                     {"break", "WINDOW",
                      "a break window HH:MM-HH:MM[@DAYS][=NAME], e.g. 12:00-13:00@mon-fri=Lunch", true},
                     {"all-day", "", "a --break that starts and ends at the same time lasts all day"},
                     {"template", "ID",
                      "the break windows of a ready-made schedule (see vantryctl templates)", false,
                      templateIds()},
                     {"from", "HH:MM", "with --template: where its range starts"},
                     {"to", "HH:MM", "with --template: where its range ends"},
                     {"days", "DAYS", "with --template: the days it covers, e.g. mon-fri or sat,sun"},
                     {"free-outside", "", "with --template: the time outside the range is free"},
                     {"no-free-outside", "", "with --template: the time outside the range is not free"},
                     {"focus-name", "NAME", "what the focus time is called"},
                     {"no-www", "", "do not add www. to every site"},
                     {"password-stdin", "", "read the new password from standard input"}},
         .daemonTimeout = commandTimeout,
         .run = subcommand::setup},
        {.name = "pause",
         .operands = "MINUTES",
         .summary = "suspend blocking for some minutes (password)",
         .options = {{"password-stdin", "", passwordText}},
         .minimumArguments = 1,
         .maximumArguments = 1,
         .daemonTimeout = commandTimeout,
         .run = subcommand::pause},
        {.name = "lock",
         .summary = "only accept stricter changes until a time or for a while",
         .details = "Until the lock ends, every command that loosens the block (pause, an update that "
                    "removes or shortens anything, a new or larger allowance, browser-dns off, uninstall, a "
                    "shorter lock or delay) is refused, even with the password; adding, postponing, ending "
                    "a break or a pause early and a longer lock still work. Allowances already set keep "
                    "their minutes. Needs no password: it only tightens. The lock keeps to the time that "
                    "really passed, so setting the clock forward does not end it.",
         .options = {{"until", "HH:MM", "lock until the next time the clock shows HH:MM"},
                     {"for", "LENGTH", "lock for a while: 3h, 90m, 1h30m, 2d (at most 7 days)"}},
         .daemonTimeout = commandTimeout,
         .run = subcommand::lock},
        {.name = "delay",
         .operands = "MINUTES",
         .summary = "make loosening changes wait before they take effect (shorter: password)",
         .details = "With a delay, a command that loosens the block is accepted with the password but takes "
                    "effect only MINUTES later; until then it is pending, shown by vantryctl status, and "
                    "vantryctl cancel withdraws it. Tightening takes effect at once. A longer delay is set "
                    "at once; a shorter one (0 removes it) loosens, and waits the delay in force.",
         .options = {{"password-stdin", "", passwordText}},
         .minimumArguments = 1,
         .maximumArguments = 1,
         .daemonTimeout = commandTimeout,
         .run = subcommand::delay},
        {.name = "cancel",
         .summary = "withdraw every pending loosening change",
         .details = "Needs no password: withdrawing only keeps the block as it is.",
         .daemonTimeout = commandTimeout,
         .run = subcommand::cancel},
        {.name = "resume",
         .summary = "end a pause and block again",
         .daemonTimeout = commandTimeout,
         .run = subcommand::resume},
        {.name = "postpone",
         .operands = "MINUTES",
         .summary = "move the next break later",
         .minimumArguments = 1,
         .maximumArguments = 1,
         .daemonTimeout = commandTimeout,
         .run = subcommand::postpone},
        {.name = "end-break",
         .summary = "end the running break and block at once",
         .daemonTimeout = commandTimeout,
         .run = subcommand::endBreak},
        {.name = "use",
         .operands = "SITE|APP [MINUTES]",
         .summary = "open a blocked site or application for some of today's allowance",
         .details = "Opens the site (with its sub-domains) or the application for the minutes given, at most "
                    "what is left of today's allowance (all of it when no minutes are given), starting now. "
                    "Needs no password. When the time is up the site is blocked again, its open "
                    "connections cut, and the application closed. --end ends the opening early and keeps "
                    "the rest for later; the allowance is whole again at midnight.",
         .options = {{"end", "", "end the opening of SITE|APP now"}},
         .minimumArguments = 1,
         .maximumArguments = 2,
         .daemonTimeout = commandTimeout,
         .run = subcommand::use},
        {.name = "allowance",
         .operands = "SITE|APP MINUTES",
         .summary = "allow a blocked site or application some minutes a day (more: password)",
         .details = "Sets the daily allowance of a site, or of an application with --app; 0 removes it. "
                    "Adding an allowance or raising one loosens the block and needs the password; lowering "
                    "or removing one does not.",
         .options = {{"app", "", "SITE|APP is an application's name"}, {"password-stdin", "", passwordText}},
         .minimumArguments = 2,
         .maximumArguments = 2,
         .daemonTimeout = commandTimeout,
         .run = subcommand::allowance},
        {.name = "add",
         .operands = "[SITE...]",
         .summary = "add sites and applications to the blocklists",
         .details = "Name at least one site, --app or --from. Adding needs no password: it only tightens "
                    "the block.\n\n"
                    "--from reads a site list as people download it: one name a line, hosts-file lines "
                    "(\"0.0.0.0 name\", several names a line), adblock rules (\"||name^\"), comments (# "
                    "and !) and blank lines. Names are lower-cased, international names turned to their "
                    "ASCII form, and each is sent once; what is not a host name (addresses, wildcards, "
                    "other adblock rules) is refused and counted. A long list goes in as several commands.",
         .options = {{"app", "NAME", "an application to keep closed", true},
                     {"from", "FILE", "add the sites of a list file (- reads standard input)"}},
         .maximumArguments = SIZE_MAX,
         .daemonTimeout = commandTimeout,
         .run = subcommand::add},
        {.name = "remove",
         .operands = "[SITE...]",
         .summary = "take sites and applications off the blocklists (password)",
         .details = "Name at least one site or --app. Taking something off loosens the block, so it needs "
                    "the password. A site a rule blocks is the rule's: see vantryctl list rules.",
         .options = {{"app", "NAME", "an application to take off", true},
                     {"password-stdin", "", passwordText}},
         .maximumArguments = SIZE_MAX,
         .daemonTimeout = commandTimeout,
         .run = subcommand::remove},
        {.name = "rules",
         .operands = "[add|enable|disable|remove NAME]",
         .summary = "list, add, switch on or off and remove custom rules (off, remove: password)",
         .details = "Without operands, lists the rules. A rule blocks its sites and applications always, "
                    "during focus, during breaks or at times of its own (--at, written as a break window of "
                    "setup); always unless told. Adding a rule or switching one on only tightens the block "
                    "and needs no password; switching one off or removing it needs the password.",
         .options = {{"site", "DOMAIN", "with add: a site the rule blocks", true},
                     {"app", "NAME", "with add: an application the rule keeps closed", true},
                     {"always", "", "with add: the rule blocks at every moment (the default)"},
                     {"during-focus", "", "with add: the rule blocks during focus"},
                     {"during-breaks", "", "with add: the rule blocks during breaks"},
                     {"at", "WINDOW", "with add: the rule blocks in this window, HH:MM-HH:MM[@DAYS]", true},
                     {"password-stdin", "", passwordText}},
         .maximumArguments = 2,
         .daemonTimeout = commandTimeout,
         .operandChoices = {"add", "enable", "disable", "remove"},
         .run = subcommand::rules},
        {.name = "update",
         .summary = "replace parts of the configuration (password)",
         .details = "Each option replaces that whole part of the configuration; what is not named stays.",
         .options =
             {{"file", "FILE",
               "a JSON object with any of allowlist, blocklist, appBlocklist, breaks, rules, autoAddWWW, "
               "focusName (in the configuration's own form)"},
              {"site", "DOMAIN", "the new blocklist", true},
              {"allow", "DOMAIN", "the new allow list", true},
              {"no-allow", "", "no allow list: focus blocks the blocklist only"},
              {"app", "NAME", "the new application list", true},
              {"break", "WINDOW", "a new break window, written as for setup", true},
              {"all-day", "", "a --break that starts and ends at the same time lasts all day"},
              {"no-breaks", "", "no break windows at all"},
              {"www", "", "add www. to every site"},
              {"no-www", "", "do not add www. to every site"},
              {"focus-name", "NAME", "rename the focus time (empty: no name)"},
              {"new-password", "", "set a new password (asked for twice)"},
              {"password-stdin", "",
               "read the password, then any new one, line by line from standard input"}},
         .daemonTimeout = commandTimeout,
         .run = subcommand::update},
        {.name = "allow",
         .operands = "SITE...",
         .summary = "during focus, let only these sites resolve (password)",
         .details =
             "Replaces the allow list. While it is not empty, focus time answers every name outside the "
             "allowed sites, their sub-domains and their platforms' companion domains with 0.0.0.0, "
             "for every program; a few names the machine needs (time, the captive-portal check, the "
             "system's update servers) stay open. The blocklist stays in force beside it. It needs "
             "every lookup to pass the daemon's DNS forwarder; where that cannot be had, the status "
             "says so and only the blocklist holds. Needs the password: a site allowed is a site "
             "let through. Removing the list is an update (see vantryctl help update).",
         .options = {{"password-stdin", "", passwordText}},
         .minimumArguments = 1,
         .maximumArguments = SIZE_MAX,
         .daemonTimeout = commandTimeout,
         .run = subcommand::allow},
        {.name = "verify",
         .summary = "check the password",
         .options = {{"password-stdin", "", passwordText}},
         .daemonTimeout = commandTimeout,
         .run = subcommand::verify},
        {.name = "delete-stats",
         .summary = "delete every statistics file",
         .details = "Asks first on a terminal; scripts confirm with --yes.",
         .options = {{"yes", "", "delete without asking"}},
         .daemonTimeout = commandTimeout,
         .run = subcommand::deleteStats},
        {.name = "notifications",
         .operands = "on|off",
         .summary = "turn the desktop notifications on or off",
         .details = "When on, the user at the screen is told five minutes before focus starts, when a break "
                    "or a pause ends, and when a blocked application was closed. Needs no password: "
                    "notifications neither loosen nor tighten the block.",
         .minimumArguments = 1,
         .maximumArguments = 1,
         .daemonTimeout = commandTimeout,
         .operandChoices = {"on", "off"},
         .run = subcommand::notifications},
        {.name = "browser-dns",
         .operands = "on|off",
         .summary = "lock the browsers' encrypted DNS off, or let them use it (off: password)",
         .details = "On (the default), while sites are blocked, administrator policies keep the browsers' "
                    "DNS over HTTPS off, so that their lookups cannot pass the block. Off needs the "
                    "password: it loosens the block.",
         .options = {{"password-stdin", "", passwordText}},
         .minimumArguments = 1,
         .maximumArguments = 1,
         .daemonTimeout = commandTimeout,
         .operandChoices = {"on", "off"},
         .run = subcommand::browserDNS},
        {.name = "uninstall",
         .summary = "remove the block and the daemon's files (password)",
         .details = "Before setup the setup token stands in for the password.",
         .options = {{"purge", "", "also delete the configuration and statistics"},
                     {"password-stdin", "", passwordText}},
         .daemonTimeout = commandTimeout,
         .run = subcommand::uninstall},
        {.name = "indicator",
         .operands = "on|off",
         .summary = "start the panel indicator with your session, or not",
         .details = "The indicator shows in the panel whether focus or a break is on and until when, and "
                    "pauses, resumes and adds sites from its menu. The setting is yours alone: an "
                    "autostart entry in your configuration folder.",
         .minimumArguments = 1,
         .maximumArguments = 1,
         .operandChoices = {"on", "off"},
         .run = subcommand::indicator},
        {.name = "templates",
         .summary = "list the ready-made schedules and the breaks they make",
         .run = subcommand::templates},
        {.name = "list",
         .operands = "[sites|apps|breaks|rules|allowances|allow]",
         .summary = "show what is configured: sites, apps, breaks, rules, allowances, allow list",
         .details = "Reads the daemon's configuration file, readable by every user; the daemon need not be "
                    "running.",
         .maximumArguments = 1,
         .operandChoices = {"sites", "apps", "breaks", "rules", "allowances", "allow"},
         .run = subcommand::list},
        {.name = "why",
         .operands = "SITE|APP",
         .summary = "say whether a site or application is blocked now, and by what",
         .details = "Names the blocklist entry, rule or allow list that blocks it, or why it is not blocked "
                    "now (a break, a pause, an opening of its allowance) and until when. Worked out from the "
                    "daemon's files; the daemon need not be running.",
         .minimumArguments = 1,
         .maximumArguments = 1,
         .run = subcommand::why},
        {.name = "apps",
         .summary = "list your running applications and the names to block each by",
         .run = subcommand::apps},
        {.name = "report",
         .operands = "today|week|month",
         .summary = "focus, break and pause time, top sites and apps",
         .details = "Reads the daemon's statistics files; the daemon need not be running.\n\n"
                    "With --html or --svg the report is drawn instead: a picture with a stacked bar of "
                    "each day's time and the lists, in one file that needs nothing else to be seen.",
         .options = {{"no-weekends", "", "leave Saturdays and Sundays out"},
                     {"html", "FILE", "write the report as an HTML page to FILE"},
                     {"svg", "FILE", "write the report as an SVG picture to FILE"}},
         .minimumArguments = 1,
         .maximumArguments = 1,
         .operandChoices = reportRangeNames(),
         .run = subcommand::report},
        {.name = "remote",
         .operands = "join BROKER|leave|send ACTION|status|run",
         .summary = "follow one schedule on several devices through an MQTT broker",
         .details =
             "join BROKER --group NAME makes this device one of a group (BROKER: mqtts://HOST[:PORT], or "
             "mqtt:// without TLS) and enables vantry-remote.service, the agent that carries the group's "
             "commands out here and publishes this device's state. The first device makes the group's key; "
             "the others join with --group-key, a copy of that key file. leave ends it.\n\n"
             "send ACTION signs a command with the group's key and publishes it to every device, or to one "
             "with --device, and prints each device's answer. ACTION is postponeBreak, endBreak, resume, "
             "addBlocked, pause or update; pause and update need the password of the devices that carry "
             "them out, which is sealed to each one's own key and never crosses the broker in the clear. "
             "A device drops what is not signed with the group's key, is more than ten minutes off its "
             "clock, or was carried out already.\n\n"
             "status shows each device's last published state and when it was seen. run is the agent "
             "itself (the service runs it).",
         .options = {{"group", "NAME", "join: the group's name"},
                     {"device", "NAME",
                      "join: this device's name (default: the host name); send: the one device"},
                     {"group-key", "FILE", "join: the group's key, copied from a device of the group"},
                     {"ca", "FILE", "join: the broker's certificate authority (default: the system's)"},
                     {"username", "NAME", "join: the broker login"},
                     {"broker-password-stdin", "", "join: read the broker password from standard input"},
                     {"cert", "FILE", "join: a client certificate for the broker (with --key and --ca)"},
                     {"key", "FILE", "join: the client certificate's key, readable by you alone"},
                     {"no-service", "", "join, leave: leave vantry-remote.service alone"},
                     {"minutes", "MINUTES", "send postponeBreak, pause: the minutes (default 5, 30)"},
                     {"site", "DOMAIN", "send addBlocked: a site to add; update: the new blocklist", true},
                     {"app", "NAME", "send addBlocked: an application to add; update: the new list", true},
                     {"file", "FILE",
                      "send update: a JSON object with any of blocklist, appBlocklist, breaks, rules, "
                      "focusName, autoAddWWW"},
                     {"password-stdin", "", passwordText}},
         .minimumArguments = 1,
         .maximumArguments = 2,
         .daemonTimeout = remoteTimeout,
         .operandChoices = {"join", "leave", "send", "status", "run"},
         .run = subcommand::remote},
        {.name = "log",
         .summary = "what the daemon did that concerns you: blocks, closed apps, pauses, refusals",
         .details = "Reads the file the daemon keeps for you in its log directory; the daemon need not be "
                    "running. The system's log (journalctl -u vantryd) holds every line, for the "
                    "administrator.",
         .options = {{"since", "WHEN", "from then on: 30m, 2h, 7d, today, a day (2025-03-04) or a moment"}},
         .run = subcommand::eventLog},
    };
}

}  // namespace

// Returns the same vector on each call, so callers may hold references and pointers to its entries
// for as long as the program runs its normal course. Nobody can add to it through the const
// reference, so it never reallocates.
const std::vector<Subcommand>& subcommands() {
    // A function-local static is built when control first gets here, and by one thread only. That
    // delays makeTable until the string constants above are ready, provided the first call comes
    // after static initialisation.
    static const std::vector<Subcommand> table = makeTable();
    return table;
}

// A linear search by exact, case-sensitive comparison: "end-break" is found, while "End-Break",
// "end" and an empty name give null. Callers have to test the result before using it.
const Subcommand* findSubcommand(std::string_view name) {
    const auto& table = subcommands();
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const Subcommand& entry) { return entry.name == name; });
    // The address is that of the entry inside the static table, not of a copy, so it outlives this
    // call and must not be freed.
    return found == table.end() ? nullptr : &*found;
}

// Works on a copy of the entry's options, so the common ones are appended afresh for each call and
// do not pile up in the table. For status, which has none of its own, the result is json, timeout,
// help; for report it is no-weekends, json, help.
std::vector<OptionDefinition> acceptedOptions(const Subcommand& subcommand) {
    std::vector<OptionDefinition> options = subcommand.options;
    options.push_back({"json", "", "print the result as JSON"});
    // An empty daemonTimeout marks a subcommand that works without the daemon, such as templates,
    // apps and report. The test also guards the dereference below. The help gives the default in
    // whole seconds by integer division: 6000 ms is shown as 6, and 6500 ms would be shown as 6
    // too.
    if (subcommand.daemonTimeout) {
        options.push_back({"timeout", "SECONDS",
                           "how long to wait for the daemon (default " +
                               std::to_string(subcommand.daemonTimeout->count() / 1000) + ")"});
    }
    // Added last so that help closes the list, after the options that are particular to the
    // subcommand.
    options.push_back({"help", "", "show this help"});
    return options;
}

}  // namespace vantry::ctl
