#pragma once

// The command dispatch and the configuration commands: who may run each action,
// and how setup, update, addBlocked, deleteStatistics and uninstall change the
// daemon's state. Anything that loosens the block needs the password; anything
// that only tightens it needs none. Every refusal is an answer, never a failure of
// the tick. Tick thread only.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "daemon/commands/allowance_commands.hpp"
#include "daemon/commands/command_services.hpp"
#include "daemon/commands/lock_commands.hpp"
#include "daemon/commands/rule_commands.hpp"
#include "daemon/commands/schedule_commands.hpp"

namespace vantry {

class CommandHandlers {
  public:
    static constexpr size_t shortestPassword = 8;
    static constexpr size_t longestFocusName = 40;

    explicit CommandHandlers(CommandServices services);

    // Changes state for one command and answers it; what it made due is added to `due`.
    CommandResponse handle(const CommandEnvelope& envelope, DueWork& due);
    // The commands taken together, handled in order and each answered, but for one that
    // failed inside (the random source, say), which is logged and left without an answer.
    // Consecutive additions to the blocklists are stored as one change: a burst of them,
    // or a long list sent in pieces, costs one write of the configuration, not one each.
    std::vector<std::optional<CommandResponse>> handleAll(std::span<const CommandEnvelope> envelopes,
                                                          DueWork& due);
    // Carries out the loosening commands whose cooling-off delay is over, as they were accepted
    // (their password was checked then); each outcome is logged, since its answer was given.
    void carryOutDue(DueWork& due);
    // How the user's locks stand now, with what waits.
    CommitmentStatus commitment() const { return _locks.status(); }

  private:
    // The action's handler, the locks already consulted.
    CommandResponse dispatch(const CommandEnvelope& envelope, DueWork& due);
    CommandResponse ping(const CommandEnvelope& envelope);
    CommandResponse setup(const CommandEnvelope& envelope);
    CommandResponse verify(const CommandEnvelope& envelope);
    // A new schedule makes the heartbeat due: state.json shows when the phase ends.
    CommandResponse update(const CommandEnvelope& envelope, DueWork& due);
    // The additions of `run`, stored as one change; where that cannot be written, each
    // is tried on its own.
    std::vector<CommandResponse> addBlocked(std::span<const CommandEnvelope> run, DueWork& due);
    // Taking a site or an application off the lists loosens the block: the password.
    CommandResponse removeBlocked(const CommandEnvelope& envelope, DueWork& due);
    CommandResponse deleteStatistics(const CommandEnvelope& envelope);
    CommandResponse uninstall(const CommandEnvelope& envelope, DueWork& due);
    // Needs no password: notifications neither loosen nor tighten the block.
    CommandResponse setNotifications(const CommandEnvelope& envelope);
    // Turning the lock off loosens the block and needs the password; turning it on does not.
    CommandResponse setBrowserDNSLock(const CommandEnvelope& envelope);

    CommandServices _services;
    ScheduleCommands _schedule;
    AllowanceCommands _allowances;
    LockCommands _locks;
    RuleCommands _rules;
};

}  // namespace vantry
