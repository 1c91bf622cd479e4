#include "ctl/command_channel.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "core/atomic_file.hpp"
#include "core/command_files.hpp"
#include "core/json_coding.hpp"
#include "core/uuid.hpp"

namespace vantry::ctl {

namespace {

// The daemon answers most commands within milliseconds of taking them, so the outbox
// is looked at often at first, then less and less: a look that finds nothing costs
// one failed open, and a slow answer is not worth more than 20 looks a second.
constexpr std::chrono::milliseconds firstPoll{2};
constexpr std::chrono::milliseconds longestPoll{50};

std::string secondsText(std::chrono::milliseconds duration) {
    return std::to_string((duration.count() + 999) / 1000) + " s";
}

}  // namespace

CommandChannel::CommandChannel(const VantryPaths& paths, std::chrono::milliseconds timeout)
    : _paths(paths), _timeout(timeout) {}

CommandResponse CommandChannel::send(CommandEnvelope envelope) const {
    envelope.id = Uuid::random().string();
    const std::filesystem::path command = CommandFiles::commandFile(_paths, envelope.id);
    const std::filesystem::path answer = CommandFiles::responseFile(_paths, envelope.id);
    const std::string content = json::encode(envelope.encode());
    if (content.size() > largestCommandFile) {
        throw std::runtime_error("the command would be a file of " + std::to_string(content.size()) +
                                 " bytes, more than the " + std::to_string(largestCommandFile) +
                                 " vantryd reads: name fewer sites or applications, and add the others with "
                                 "further vantryctl add commands");
    }
    // Readable by nobody else: the envelope may carry a password. The temporary
    // name starts with a dot, so the daemon never takes a half-written command.
    try {
        writeFileAtomically(command, content, {.mode = 0600});
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) throw;
        throw NoAnswer("there is no inbox at " + _paths.inboxDir().string() +
                       ": is vantryd installed and running?");
    }

    const auto deadline = std::chrono::steady_clock::now() + _timeout;
    std::chrono::milliseconds pollInterval = firstPoll;
    while (true) {
        std::string text;
        try {
            text = readFile(answer);
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::no_such_file_or_directory) throw;
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(pollInterval);
            pollInterval = std::min(longestPoll, pollInterval * 3 / 2 + std::chrono::milliseconds(1));
            continue;
        }
        CommandResponse response;
        try {
            response = CommandResponse::decode(json::parse(text));
        } catch (const std::exception&) {
            throw std::runtime_error("the daemon's answer in " + answer.string() + " cannot be read");
        }
        if (response.id != envelope.id) {
            throw std::runtime_error("the daemon's answer in " + answer.string() + " is for another command");
        }
        return response;
    }
    // Withdrawn, the command cannot take effect after we have given up on it.
    if (::unlink(command.c_str()) == 0) {
        throw NoAnswer("vantryd did not take the command within " + secondsText(_timeout) +
                       "; it was withdrawn. Is the daemon running?");
    }
    throw NoAnswer("vantryd took the command but did not answer within " + secondsText(_timeout) +
                   "; it may still take effect.");
}

}  // namespace vantry::ctl
