#pragma once

// The companion's side of the daemon's command files: an envelope dropped into
// the inbox, its answer picked up from the outbox.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/vantry_paths.hpp"

namespace vantry::ctl {

// No answer came in time.
struct NoAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command in the daemon's inbox, or taken by it, whose answer is awaited.
struct PostedCommand {
    std::string id;
    std::filesystem::path commandFile;
    std::filesystem::path answerFile;
};

class CommandChannel {
  public:
    // The daemon handles its inbox every two seconds; a password check adds about
    // a second, a wrong password another, and commands ahead in the queue theirs.
    static constexpr std::chrono::milliseconds defaultTimeout{15000};
    // The daemon drops a larger command file without an answer.
    static constexpr size_t largestCommandFile = CommandEnvelope::largestFile;

    CommandChannel(const VantryPaths& paths, std::chrono::milliseconds timeout = defaultTimeout);

    // Sends the envelope under a fresh id (any id it holds is replaced) and waits
    // for the daemon's answer to it. The file is written under a name the daemon
    // does not take and renamed into place whole. Throws std::runtime_error before
    // writing anything when the file would be larger than the daemon reads;
    // NoAnswer when nothing comes in time (the command is withdrawn if the daemon
    // has not taken it yet; it removes a command file before acting on it),
    // std::system_error when the inbox cannot take the file, std::runtime_error
    // when the answer cannot be read.
    CommandResponse send(CommandEnvelope envelope) const;

    // The steps of `send`, for a caller that keeps several commands in flight.
    // Writes the envelope as `send` does, failing as it does before any wait.
    PostedCommand post(CommandEnvelope envelope) const;
    // The daemon's answer to the command, once there is one; std::runtime_error
    // when it cannot be read.
    std::optional<CommandResponse> answer(const PostedCommand& command) const;
    // Whether the daemon has taken the command out of the inbox.
    static bool taken(const PostedCommand& command);
    // Takes the command back unless the daemon has taken it: true when withdrawn,
    // and then it never takes effect.
    static bool withdraw(const PostedCommand& command);

    std::chrono::milliseconds timeout() const { return _timeout; }

  private:
    VantryPaths _paths;
    std::chrono::milliseconds _timeout;
};

}  // namespace vantry::ctl
