/*
 * Turns the parsed options of one run into a wait, an exchange with the daemon and an exit status.
 * A subcommand fills an envelope, send carries it over a CommandChannel made for that one call,
 * and report prints the answer and derives the status from response.ok.
 */
#include "ctl/session.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/json_coding.hpp"
#include "ctl/command_channel.hpp"

namespace vantry::ctl {

std::chrono::milliseconds Session::timeout() const {
    const std::optional<std::string> text = arguments.value("timeout");
    if (!text) return defaultTimeout;
    const int64_t seconds = positiveNumber(*text, "--timeout");
    // The cap comes before the multiplication, so 7200 gives 3600000 ms and a huge number cannot
    // overflow.
    return std::chrono::milliseconds(std::min<int64_t>(seconds, 3600) * 1000);
}

int64_t Session::positiveNumber(const std::string& text, const std::string& what) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "5m" leaves end short of the text
    // and is refused.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        throw UsageError(what + " must be a whole number above 0, not \"" + text + "\"");
    }
    return value;
}

CommandResponse Session::send(CommandEnvelope envelope, std::chrono::milliseconds wait) const {
    return CommandChannel(context.paths, wait).send(std::move(envelope));
}

int Session::report(const CommandResponse& response, const std::string& done) const {
    // With --json a refusal goes to standard output too; only the exit status stays the same.
    if (json()) {
        context.out << json::encode(response.encode()) << '\n';
    } else if (response.ok) {
        context.out << response.info.value_or(done) << '\n';
    } else {
        context.err << "vantryctl: " << response.error.value_or("the daemon refused the command") << '\n';
    }
    return response.ok ? exitSuccess : exitFailure;
}

bool Session::configured(std::chrono::milliseconds wait) const {
    CommandEnvelope ping;
    ping.action = CommandAction::ping;
    // An answer without info compares unequal and counts as not configured.
    return send(ping, wait).info == std::optional<std::string>("configured");
}

std::string Session::setupToken() const {
    try {
        return readFile(context.paths.setupTokenFile());
    } catch (const std::system_error&) {
        throw std::runtime_error(
            "no setup token to read at " + context.paths.setupTokenFile().string() +
            ". vantryd issues one to the user logged in at the console while it is not configured: "
            "is the daemon running, and are you that user?");
    }
}

}  // namespace vantry::ctl
