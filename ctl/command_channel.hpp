#pragma once

// The companion's side of the daemon's command files: one envelope dropped into
// the inbox, one answer picked up from the outbox.

#include <chrono>
#include <cstddef>
#include <stdexcept>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/vantry_paths.hpp"

namespace vantry::ctl {

// No answer came in time.
struct NoAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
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

  private:
    VantryPaths _paths;
    std::chrono::milliseconds _timeout;
};

}  // namespace vantry::ctl
