#pragma once

// How a command is taken while the user's locks stand: the one judgement of which commands
// loosen the block in force, and of what a lock makes of them at a trusted moment. Loosening
// is refused while a lock lasts (with or without the password), waits out a cooling-off delay
// when one is set, and is taken at once otherwise; everything else is always taken at once.

#include <span>
#include <string>

#include "core/calendar.hpp"
#include "core/command_envelope.hpp"
#include "core/moment.hpp"
#include "core/pending_request.hpp"
#include "core/stored_config.hpp"

namespace vantry::CommitmentRule {

// What is in force when a command is judged.
struct InForce {
    const StoredConfig& config;
    // Whether break overrides (postponements, breaks ended early) are held: a new schedule
    // drops them, and a postponed break dropped comes back sooner.
    bool overrides = false;
};

// Whether `command`, applied at `now`, would loosen the block in force: a pause; an update
// that removes a site, an application, a rule's site or application, a rule, the www. twins
// or the allow list, allows more sites, or makes the breaks longer; a new or larger allowance;
// the browsers' lock off; an uninstall; a lock that ends sooner than the one in force; a
// shorter delay. A command that would be refused as malformed loosens nothing.
bool loosens(const CommandEnvelope& command, const InForce& inForce, Moment now);

struct Ruling {
    enum class Kind { atOnce, pending, refused };

    Kind kind = Kind::atOnce;
    Moment takesEffectAt{};  // pending: when the command is carried out
    std::string refusal;     // refused: the answer

    bool operator==(const Ruling&) const = default;
};

// How `command` is taken at the trusted moment `now` (never the wall clock: a clock set
// forward must not end a lock early). Nothing is locked before setup.
Ruling judge(const CommandEnvelope& command, const InForce& inForce, Moment now, const Calendar& calendar);

// How the locks stand at the trusted moment `now`, as a companion is shown them: the lock while
// it lasts, the delay, and each pending request at the moment it will take effect, which a lock
// puts off to its end.
CommitmentStatus standing(const CommitmentLock& lock, std::span<const PendingRequest> pending, Moment now);

// A moment as an answer names it: "18:00" on the day of `now`, "2025-03-05 18:00" on another.
std::string momentText(Moment moment, Moment now, const Calendar& calendar);

}  // namespace vantry::CommitmentRule
