#pragma once

// The daily allowances' commands: setting an allowance (adding one or raising one loosens the
// block and needs the password; lowering or removing one does not) and using one (opening its site
// or application for some of today's minutes, or ending that early), which needs no password: the
// allowance was granted with it. Every refusal says why. Tick thread only.

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "daemon/commands/command_services.hpp"

namespace vantry {

class AllowanceCommands {
  public:
    explicit AllowanceCommands(CommandServices services);

    CommandResponse setAllowance(const CommandEnvelope& envelope, DueWork& due);
    CommandResponse use(const CommandEnvelope& envelope, DueWork& due);

  private:
    CommandResponse endUse(const CommandEnvelope& envelope, const Allowance& allowance, DueWork& due);
    // Why nothing is left of `allowance` today, and when it comes back.
    std::string nothingLeft(const Allowance& allowance) const;

    CommandServices _services;
};

}  // namespace vantry
