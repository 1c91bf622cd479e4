#pragma once

// What every vantryctl subcommand shares: where it reads and writes, its parsed
// arguments, and the way it talks to the daemon and reports the answer.
//
// Exit statuses: 0 success, 1 the daemon refused or something failed, 2 bad
// usage, 3 the daemon did not answer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "core/calendar.hpp"
#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/moment.hpp"
#include "core/vantry_paths.hpp"
#include "ctl/arguments.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/password_input.hpp"

namespace vantry::ctl {

enum ExitStatus : int { exitSuccess = 0, exitFailure = 1, exitUsage = 2, exitNoAnswer = 3 };

struct Context {
    VantryPaths paths;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    std::function<Moment()> now;
    Calendar calendar;
    bool errIsTerminal = false;  // whether a progress line may be drawn on `err`
    bool asRoot = false;         // run by root, whose command files the daemon never takes
    bool inIsTerminal = false;   // whether a question may be asked on `in`
};

// The daemon answered that it takes commands only from the user at the console.
struct NotTheConsoleUser : std::runtime_error {
    NotTheConsoleUser()
        : std::runtime_error(
              "vantryd takes commands only from the user logged in at the console, not from you") {}
};

// The daemon is plainly not running: its state file says so (see daemon_presence.hpp).
struct DaemonStopped : NoAnswer {
    DaemonStopped() : NoAnswer("vantryd is not running \u2014 start it with: sudo systemctl start vantryd") {}
};

struct Session {
    Context& context;
    const Arguments& arguments;
    // How long to wait for the daemon when --timeout does not say.
    std::chrono::milliseconds defaultTimeout;

    bool json() const { return arguments.has("json"); }
    // --timeout in seconds (at most an hour), or the default. Throws UsageError
    // when it is not a whole number above 0.
    std::chrono::milliseconds timeout() const;
    // A whole number above 0; throws UsageError naming `what` otherwise.
    static int64_t positiveNumber(const std::string& text, const std::string& what);

    PasswordInput passwords() const { return PasswordInput(arguments.has("password-stdin"), context.in); }

    // Throws std::runtime_error when run as root: the daemon takes no command file of root's.
    void requireUser() const;
    // Throws at once when the daemon cannot take a command: as `requireUser`, and DaemonStopped
    // when no daemon is running.
    void requireDaemon() const;

    // Sends the envelope and waits for the answer (see CommandChannel::send), after
    // `requireDaemon`.
    CommandResponse send(CommandEnvelope envelope) const { return send(std::move(envelope), timeout()); }
    CommandResponse send(CommandEnvelope envelope, std::chrono::milliseconds wait) const;

    // Prints the daemon's answer: its message (or `done` when it has none) on
    // success, its error text as it is otherwise; JSON with --json.
    int report(const CommandResponse& response, const std::string& done) const;

    // Whether the daemon is configured, by asking it; NotTheConsoleUser when it does not take
    // this user's commands.
    bool configured(std::chrono::milliseconds wait) const;

    // The setup token the daemon issued to the console user; throws
    // std::runtime_error saying why there is none to read.
    std::string setupToken() const;
};

}  // namespace vantry::ctl
