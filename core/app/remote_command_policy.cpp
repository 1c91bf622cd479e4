/*
 * Judges a remote command by its age and its action, and translates it into the envelope for the
 * daemon. These are separate steps: envelope itself checks neither staleness nor the presence of a
 * password, so the caller has to do that first.
 */
#include "core/app/remote_command_policy.hpp"

#include "core/uuid.hpp"

namespace vantry::RemoteCommandPolicy {

// envelope copies the password for these same two actions; a change here needs the matching change
// there.
bool requiresPassword(RemoteAction action) {
    return action == RemoteAction::pause || action == RemoteAction::update;
}

// Both directions are tested because the sender's clock may run ahead. With the default of 600
// seconds, a command 601 seconds away on either side is stale and one exactly 600 away is not.
bool isStale(Moment createdAt, Moment now, double maxAge) {
    return secondsBetween(createdAt, now) > maxAge || secondsBetween(now, createdAt) > maxAge;
}

CommandEnvelope envelope(const RemoteCommand& command, const std::optional<std::string>& password) {
    CommandEnvelope envelope;
    envelope.id = Uuid::random().string();
    switch (command.action) {
        case RemoteAction::postponeBreak:
            envelope.action = CommandAction::postponeBreak;
            // The default fills in only for an absent value; a given 0 or negative number is
            // passed on unchanged.
            envelope.postponeMinutes = command.postponeMinutes.value_or(defaultPostponeMinutes);
            break;
        case RemoteAction::endBreak:
            envelope.action = CommandAction::endBreak;
            break;
        case RemoteAction::resume:
            envelope.action = CommandAction::resume;
            break;
        case RemoteAction::addBlocked:
            envelope.action = CommandAction::addBlocked;
            // The sites to add travel in the same field that update uses for its list, so only the
            // action tells the two apart.
            envelope.blocklist = command.addSites;
            envelope.appBlocklist = command.addApps;
            break;
        case RemoteAction::pause:
            envelope.action = CommandAction::pause;
            envelope.password = password;
            envelope.pauseMinutes = command.pauseMinutes.value_or(defaultPauseMinutes);
            break;
        case RemoteAction::update:
            envelope.action = CommandAction::update;
            envelope.password = password;
            envelope.blocklist = command.blocklist;
            envelope.breaks = command.breaks;
            envelope.autoAddWWW = command.autoAddWWW;
            envelope.focusName = command.focusName;
            envelope.appBlocklist = command.appBlocklist;
            envelope.rules = command.rules;
            break;
    }
    return envelope;
}

}  // namespace vantry::RemoteCommandPolicy
