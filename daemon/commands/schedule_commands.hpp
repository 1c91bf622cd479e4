#pragma once

// The commands that move the boundary between focus and breaks for today:
// postponing the next break, pausing, resuming, and ending a break (and any
// pause) early. Only pausing loosens the block and needs the password. Tick
// thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "daemon/base/status.hpp"
#include "daemon/commands/command_services.hpp"

namespace vantry {

class ScheduleCommands {
  public:
    static constexpr int64_t longestPostponement = 720;

    explicit ScheduleCommands(CommandServices services);

    CommandResponse postponeBreak(const CommandEnvelope& envelope, DueWork& due);
    CommandResponse pause(const CommandEnvelope& envelope, DueWork& due);
    CommandResponse resume(const CommandEnvelope& envelope, DueWork& due);
    CommandResponse endBreak(const CommandEnvelope& envelope, DueWork& due);

  private:
    CommandServices _services;
};

// The answer to a command whose change could not be written: nothing changed.
CommandResponse unsavedChange(const CommandEnvelope& envelope, const Status& failure);

}  // namespace vantry
