#pragma once

// A long run of commands whose order does not matter (the parts of a list import)
// kept in flight several at a time, instead of one round trip each: the daemon
// serves what waits in its inbox together, so a window of commands goes through
// in about the time of one.

#include <cstddef>
#include <functional>
#include <optional>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "ctl/command_channel.hpp"

namespace vantry::ctl {

class CommandWindow {
  public:
    // The daemon takes at most 64 command files in a turn; a window of half that
    // leaves room in the same turn for the user's other commands, and keeps the
    // time a command waits in the inbox far below the 600 s after which the daemon
    // removes it.
    static constexpr size_t defaultWidth = 32;

    using Make = std::function<CommandEnvelope(size_t index)>;
    // Given each answer with the index of its command; false sends no further command.
    using Answered = std::function<bool(size_t index, const CommandResponse& response)>;

    // What became of the commands in flight when the daemon stopped answering.
    struct Stall {
        size_t withdrawn = 0;  // taken back before the daemon took them: they never take effect
        size_t taken = 0;      // taken by the daemon and not answered: they may still take effect
        bool operator==(const Stall&) const = default;
    };

    explicit CommandWindow(const CommandChannel& channel, size_t width = defaultWidth);

    // Sends `count` commands, the i-th as `make(i)` gives it, at most the width of
    // them in flight (in the inbox or taken and not yet answered), and hands every
    // answer to `answered` as it comes, in whatever order the daemon answers. Once
    // `answered` returns false, the commands in flight that the daemon has not taken
    // are withdrawn and the answers of the others still handed over. Gives nothing
    // when every command sent was answered; the stall when the daemon neither took
    // nor answered any command in flight for the channel's timeout, after
    // withdrawing those it had not taken. Throws as CommandChannel::post and
    // CommandChannel::answer do, after withdrawing what it can.
    std::optional<Stall> send(size_t count, const Make& make, const Answered& answered) const;

  private:
    const CommandChannel& _channel;
    size_t _width;
};

}  // namespace vantry::ctl
