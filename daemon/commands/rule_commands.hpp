#pragma once

// Custom rules added or switched on without the password: either only tightens the block. A rule
// that is new to the configuration is added; one it holds, given again switched on, is switched
// on. Any other change to a rule (switching it off, changing what or when it blocks, removing it)
// loosens the block or may, and goes through the password's `update`. Tick thread only.

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "daemon/commands/command_services.hpp"

namespace vantry {

class RuleCommands {
  public:
    explicit RuleCommands(CommandServices services);

    CommandResponse addRules(const CommandEnvelope& envelope, DueWork& due);

  private:
    CommandServices _services;
};

}  // namespace vantry
