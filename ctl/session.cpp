#include "ctl/session.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/command_files.hpp"
#include "core/json_coding.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/daemon_presence.hpp"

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

void Session::requireUser() const {
    if (context.asRoot) {
        throw std::runtime_error(
            "run vantryctl as yourself, the user at the screen; the daemon takes no commands from root");
    }
}

void Session::requireDaemon() const {
    requireUser();
    if (daemonPresence(context.paths, context.now()) == DaemonPresence::stopped) throw DaemonStopped();
}

CommandResponse Session::send(CommandEnvelope envelope, std::chrono::milliseconds wait) const {
    requireDaemon();
    return CommandChannel(context.paths, wait).send(std::move(envelope));
}

int Session::report(const CommandResponse& response, const std::string& done) const {
    if (json()) {
        context.out << json::encode(response.encode()) << '\n';
        return response.ok ? exitSuccess : exitFailure;
    }
    // The names left out go to standard error one a line, each with its reason; the sentence
    // that says the same is not repeated.
    const std::string text = response.ok ? response.info.value_or(done) : response.error.value_or("");
    if (response.ok) {
        std::string shown = text.substr(0, response.refused.empty() ? text.size() : text.find("Not taken: "));
        while (shown.ends_with(' ')) shown.pop_back();
        context.out << (shown.empty() ? done : shown) << '\n';
    }
    if (response.refused.empty()) {
        if (!response.ok)
            context.err << "vantryctl: " << (text.empty() ? "the daemon refused the command" : text) << '\n';
    } else {
        const std::string lead =
            response.ok ? "vantryctl: warning: not taken \u2014 " : "vantryctl: refused \u2014 ";
        for (const std::string& item : response.refused) context.err << lead << item << '\n';
        if (const size_t more = text.rfind("; and "); more != std::string::npos)
            context.err << lead << "\u2026" << text.substr(more + 1, text.find_last_not_of('.') - more)
                        << '\n';
    }
    return response.ok ? exitSuccess : exitFailure;
}

bool Session::configured(std::chrono::milliseconds wait) const {
    CommandEnvelope ping;
    ping.action = CommandAction::ping;
    const CommandResponse answer = send(ping, wait);
    if (!answer.ok && answer.error == CommandFiles::notTheConsoleUser) throw NotTheConsoleUser();
    return answer.info == std::optional<std::string>("configured");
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
