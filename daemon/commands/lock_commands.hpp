#pragma once

// The locks a user sets against themselves, and what they make of every other command: a
// lock until a moment, before which nothing that loosens the block is accepted, and a
// cooling-off delay, which every loosening command accepted with the password waits out
// before it is carried out. Setting a lock or a longer delay only tightens and needs no
// password, nor does withdrawing what waits. Tick thread only.

#include <optional>
#include <vector>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/pending_request.hpp"
#include "daemon/commands/command_services.hpp"

namespace vantry {

class LockCommands {
  public:
    explicit LockCommands(CommandServices services);

    // The answer to a command the locks do not let through now: refused while a lock lasts,
    // or (its password checked) accepted to wait out the delay, stored before the answer.
    // Nothing for a command taken at once.
    std::optional<CommandResponse> gate(const CommandEnvelope& envelope, DueWork& due);

    CommandResponse lock(const CommandEnvelope& envelope, DueWork& due);
    CommandResponse setDelay(const CommandEnvelope& envelope, DueWork& due);
    CommandResponse cancel(const CommandEnvelope& envelope, DueWork& due);

    // The requests whose moment has come, taken off their file; none while a lock lasts (they
    // wait for its end).
    std::vector<PendingRequest> takeDue();
    // How the locks stand now.
    CommitmentStatus status() const;

  private:
    CommandServices _services;
};

}  // namespace vantry
