#include "ctl/command_channel.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/command_files.hpp"
#include "core/json_coding.hpp"
#include "core/uuid.hpp"
#include "ctl/answer_wait.hpp"
#include "ctl/text_format.hpp"

namespace vantry::ctl {

CommandChannel::CommandChannel(const VantryPaths& paths, std::chrono::milliseconds timeout)
    : _paths(paths), _timeout(timeout) {}

CommandResponse CommandChannel::send(CommandEnvelope envelope) const {
    const PostedCommand command = post(std::move(envelope));
    const auto deadline = std::chrono::steady_clock::now() + _timeout;
    AnswerWait wait;
    while (true) {
        if (std::optional<CommandResponse> response = answer(command)) return std::move(*response);
        if (std::chrono::steady_clock::now() >= deadline) break;
        wait.until(deadline);
    }
    // Withdrawn, the command cannot take effect after we have given up on it.
    if (withdraw(command)) {
        throw NoAnswer("vantryd did not take the command within " + secondsText(_timeout) +
                       "; it was withdrawn. Is the daemon running?");
    }
    throw NoAnswer("vantryd took the command but did not answer within " + secondsText(_timeout) +
                   "; it may still take effect.");
}

PostedCommand CommandChannel::post(CommandEnvelope envelope) const {
    envelope.id = Uuid::random().string();
    PostedCommand command{envelope.id, CommandFiles::commandFile(_paths, envelope.id),
                          CommandFiles::responseFile(_paths, envelope.id)};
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
        writeFileAtomically(command.commandFile, content, {.mode = 0600});
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) throw;
        throw NoAnswer("there is no inbox at " + _paths.inboxDir().string() +
                       ": is vantryd installed and running?");
    }
    return command;
}

std::optional<CommandResponse> CommandChannel::answer(const PostedCommand& command) const {
    std::string text;
    try {
        text = readFile(command.answerFile);
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) throw;
        return std::nullopt;
    }
    CommandResponse response;
    try {
        response = CommandResponse::decode(json::parse(text));
    } catch (const std::exception&) {
        throw std::runtime_error("the daemon's answer in " + command.answerFile.string() + " cannot be read");
    }
    if (response.id != command.id) {
        throw std::runtime_error("the daemon's answer in " + command.answerFile.string() +
                                 " is for another command");
    }
    return response;
}

bool CommandChannel::taken(const PostedCommand& command) {
    struct stat status {};
    return ::lstat(command.commandFile.c_str(), &status) != 0 && errno == ENOENT;
}

bool CommandChannel::withdraw(const PostedCommand& command) {
    return ::unlink(command.commandFile.c_str()) == 0;
}

}  // namespace vantry::ctl
