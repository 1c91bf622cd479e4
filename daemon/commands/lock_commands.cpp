#include "daemon/commands/lock_commands.hpp"

#include <algorithm>
#include <chrono>

#include "core/commitment_rule.hpp"
#include "core/joined.hpp"
#include "daemon/base/log.hpp"
#include "daemon/commands/command_authority.hpp"
#include "daemon/commands/schedule_commands.hpp"
#include "daemon/config/config_store.hpp"
#include "daemon/config/pending_store.hpp"

namespace vantry {

namespace {

constexpr std::string_view notConfiguredRunSetup = "Vantry is not configured yet \u2014 run Setup first.";

std::string minutesText(int64_t minutes) {
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

LockCommands::LockCommands(CommandServices services) : _services(services) {}

std::optional<CommandResponse> LockCommands::gate(const CommandEnvelope& envelope, DueWork& due) {
    const StoredConfig& config = _services.store.config();
    const Moment now = _services.now();
    const Calendar calendar = _services.calendar();
    const CommitmentRule::Ruling ruling = CommitmentRule::judge(
        envelope, {config, !_services.store.overrides().overrides.empty()}, now, calendar);
    switch (ruling.kind) {
        case CommitmentRule::Ruling::Kind::atOnce:
            return std::nullopt;
        case CommitmentRule::Ruling::Kind::refused:
            log(std::string(rawValue(envelope.action)) + " refused \u2014 locked until " +
                dateDescription(*config.commitment.lockedUntil));
            return CommandResponse::failure(envelope.id, ruling.refusal);
        case CommitmentRule::Ruling::Kind::pending:
            break;
    }
    // Accepted to wait as the command itself would be accepted now: with the password.
    if (!config.password) return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    if (std::optional<std::string> refusal = _services.authority.passwordCheck(envelope, config.password))
        return CommandResponse::failure(envelope.id, std::move(*refusal));
    // A new password is never kept on disk in the clear, so it cannot wait with the rest.
    if (envelope.newPassword && !envelope.newPassword->empty()) {
        return CommandResponse::failure(
            envelope.id,
            "A new password cannot wait with the rest of a change: set it in a change of its own.");
    }
    PendingRequest request = PendingRequest::of(envelope, now, ruling.takesEffectAt);
    const std::string title = request.title();
    const std::string description = request.description();
    const Moment at = request.takesEffectAt;
    if (Status stored = _services.pending.add(std::move(request)); !stored.ok())
        return unsavedChange(envelope, stored);
    due.heartbeat = true;
    log(description + " requested \u2014 takes effect at " + dateDescription(at) + " unless withdrawn");
    const std::string when = CommitmentRule::momentText(at, now, calendar);
    if (config.notifications)
        _services.notify(title + " requested", "Takes effect at " + when + "; vantryctl cancel to withdraw.");
    return CommandResponse::success(
        envelope.id, title + " requested \u2014 takes effect at " + when + "; vantryctl cancel to withdraw");
}

CommandResponse LockCommands::lock(const CommandEnvelope& envelope, DueWork& due) {
    const StoredConfig& config = _services.store.config();
    if (!config.isConfigured())
        return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    const Moment now = _services.now();
    std::optional<Moment> end = envelope.until;
    if (envelope.until.has_value() == envelope.minutes.has_value())
        return CommandResponse::failure(envelope.id,
                                        "A lock needs either the moment it ends or its minutes.");
    if (envelope.minutes) {
        if (*envelope.minutes < 1)
            return CommandResponse::failure(envelope.id, "A lock needs a positive number of minutes.");
        if (*envelope.minutes > CommitmentLock::longestLockMinutes)
            return CommandResponse::failure(envelope.id, "A lock lasts at most 7 days.");
        // Whole seconds, as the configuration keeps it, and never short of what was asked.
        end = std::chrono::ceil<std::chrono::seconds>(Calendar::addingMinutes(now, *envelope.minutes));
    }
    if (*end <= now) return CommandResponse::failure(envelope.id, "A lock must end in the future.");
    if (*end > Calendar::addingMinutes(now, CommitmentLock::longestLockMinutes))
        return CommandResponse::failure(envelope.id, "A lock lasts at most 7 days.");
    const std::string until = CommitmentRule::momentText(*end, now, _services.calendar());
    // A lock that ends sooner than the one in force was refused before it came here.
    if (config.commitment.lockedAt(now) && *end <= *config.commitment.lockedUntil) {
        return CommandResponse::success(
            envelope.id,
            "Already locked until " +
                CommitmentRule::momentText(*config.commitment.lockedUntil, now, _services.calendar()) + ".");
    }
    StoredConfig changed = config;
    changed.commitment.lockedUntil = end;
    if (Status saved = _services.store.replaceConfig(std::move(changed)); !saved.ok())
        return unsavedChange(envelope, saved);
    due.heartbeat = true;
    log("locked until " + dateDescription(*end) + " \u2014 only stricter changes are accepted");
    return CommandResponse::success(envelope.id,
                                    "Locked until " + until + " \u2014 only stricter changes are accepted.");
}

CommandResponse LockCommands::setDelay(const CommandEnvelope& envelope, DueWork& due) {
    const StoredConfig& config = _services.store.config();
    if (!config.isConfigured())
        return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    if (!envelope.minutes || *envelope.minutes < 0 ||
        *envelope.minutes > CommitmentLock::longestDelayMinutes) {
        return CommandResponse::failure(
            envelope.id,
            "A delay is from 0 to " + std::to_string(CommitmentLock::longestDelayMinutes) + " minutes.");
    }
    const int64_t minutes = *envelope.minutes;
    const std::string change = minutes == 0 ? "Loosening changes take effect at once"
                                            : "Loosening changes wait " + minutesText(minutes);
    if (config.commitment.delayMinutes == minutes)
        return CommandResponse::success(envelope.id, change + " already.");
    StoredConfig changed = config;
    changed.commitment.delayMinutes = minutes;
    if (Status saved = _services.store.replaceConfig(std::move(changed)); !saved.ok())
        return unsavedChange(envelope, saved);
    due.heartbeat = true;
    log(minutes == 0 ? std::string("cooling-off delay removed")
                     : "cooling-off delay set to " + std::to_string(minutes) + " min");
    return CommandResponse::success(envelope.id, change + ".");
}

CommandResponse LockCommands::cancel(const CommandEnvelope& envelope, DueWork& due) {
    if (_services.pending.requests().empty())
        return CommandResponse::success(envelope.id, "Nothing was pending.");
    std::vector<PendingRequest> withdrawn;
    if (Status stored = _services.pending.withdrawAll(withdrawn); !stored.ok())
        return unsavedChange(envelope, stored);
    due.heartbeat = true;
    std::vector<std::string> descriptions;
    for (const PendingRequest& request : withdrawn) descriptions.push_back(request.description());
    const std::string list = joined(descriptions, ", ");
    log("pending requests withdrawn: " + list);
    return CommandResponse::success(envelope.id, "Withdrawn: " + list + ".");
}

std::vector<PendingRequest> LockCommands::takeDue() {
    const Moment now = _services.now();
    if (_services.store.config().commitment.lockedAt(now)) return {};
    return _services.pending.takeDue(now);
}

CommitmentStatus LockCommands::status() const {
    return CommitmentRule::standing(_services.store.config().commitment, _services.pending.requests(),
                                    _services.now());
}

}  // namespace vantry
