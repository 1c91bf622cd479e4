// The command dispatch and the configuration commands: who may run each action,
// and how setup, update, addBlocked, deleteStatistics and uninstall change the
// daemon. Anything that loosens the block needs the password; anything that only
// tightens it needs none. Every refusal is an answer, never a failure of the tick.

#include "core/command_sanitizing.hpp"
#include "core/password_hasher.hpp"
#include "core/unicode_text.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/lifecycle/log.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

namespace {

constexpr std::string_view notConfiguredRunSetup = "Vantry is not configured yet \u2014 run Setup first.";

void logProtectedRefusal(const std::string& name) { log("refusing to block protected application " + name); }

}  // namespace

CommandResponse Daemon::handle(const CommandEnvelope& envelope) {
    switch (envelope.action) {
        case CommandAction::ping:
            return handlePing(envelope);
        case CommandAction::setup:
            return handleSetup(envelope);
        case CommandAction::verify:
            return handleVerify(envelope);
        case CommandAction::update:
            return handleUpdate(envelope);
        case CommandAction::postponeBreak:
            return handlePostponeBreak(envelope);
        case CommandAction::pause:
            return handlePause(envelope);
        case CommandAction::deleteStatistics:
            return handleDeleteStatistics(envelope);
        case CommandAction::addBlocked:
            return handleAddBlocked(envelope);
        case CommandAction::resume:
            return handleResume(envelope);
        case CommandAction::endBreak:
            return handleEndBreak(envelope);
        case CommandAction::uninstall:
            return handleUninstall(envelope);
    }
    return CommandResponse::failure(envelope.id, "Malformed command");
}

CommandResponse Daemon::handlePing(const CommandEnvelope& envelope) {
    return CommandResponse::success(envelope.id, config.isConfigured() ? "configured" : "unconfigured");
}

CommandResponse Daemon::handleSetup(const CommandEnvelope& envelope) {
    if (config.isConfigured()) {
        return CommandResponse::failure(envelope.id,
                                        "Vantry is already configured. Open Settings and use your password.");
    }
    if (!setupTokenCheck(envelope)) {
        log("setup refused: missing or wrong setup token");
        return CommandResponse::failure(
            envelope.id, "Setup must be started from the Vantry app in the logged-in user session.");
    }
    if (!envelope.newPassword || characterCount(*envelope.newPassword) < shortestPassword) {
        return CommandResponse::failure(envelope.id, "The password must be at least 8 characters long.");
    }

    StoredConfig fresh = StoredConfig::empty();
    fresh.password = PasswordHasher::makeRecord(*envelope.newPassword, PasswordHasher::defaultIterations);
    fresh.blocklist = sanitizeBlocklist(envelope.blocklist.value_or(std::vector<std::string>{}));
    fresh.breaks = validWindows(envelope.breaks.value_or(std::vector<BreakWindow>{}));
    fresh.autoAddWWW = envelope.autoAddWWW.value_or(true);
    fresh.focusName = envelope.focusName ? trimmedLabel(*envelope.focusName, longestFocusName) : std::nullopt;
    fresh.appBlocklist =
        sanitizeApps(envelope.appBlocklist.value_or(std::vector<BlockedApp>{}), logProtectedRefusal);
    fresh.rules = sanitizeRules(envelope.rules.value_or(std::vector<BlockRule>{}), logProtectedRefusal);
    fresh.version = 2;

    config = std::move(fresh);
    withdrawSetupToken();
    persistConfig();
    enforce();
    log("initial setup completed: " + std::to_string(config.blocklist.size()) + " sites, " +
        std::to_string(config.breaks.size()) + " break windows");
    return CommandResponse::success(envelope.id);
}

CommandResponse Daemon::handleVerify(const CommandEnvelope& envelope) {
    if (!config.password) return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    if (std::optional<std::string> refusal = passwordCheck(envelope)) {
        return CommandResponse::failure(envelope.id, std::move(*refusal));
    }
    return CommandResponse::success(envelope.id);
}

CommandResponse Daemon::handleUpdate(const CommandEnvelope& envelope) {
    if (!config.password) return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    if (std::optional<std::string> refusal = passwordCheck(envelope)) {
        return CommandResponse::failure(envelope.id, std::move(*refusal));
    }

    StoredConfig updated = config;
    if (envelope.blocklist) updated.blocklist = sanitizeBlocklist(*envelope.blocklist);
    if (envelope.breaks) updated.breaks = validWindows(*envelope.breaks);
    if (envelope.autoAddWWW) updated.autoAddWWW = *envelope.autoAddWWW;
    if (envelope.focusName) updated.focusName = trimmedLabel(*envelope.focusName, longestFocusName);
    if (envelope.appBlocklist)
        updated.appBlocklist = sanitizeApps(*envelope.appBlocklist, logProtectedRefusal);
    if (envelope.rules) updated.rules = sanitizeRules(*envelope.rules, logProtectedRefusal);

    if (envelope.newPassword && !envelope.newPassword->empty()) {
        if (characterCount(*envelope.newPassword) < shortestPassword) {
            return CommandResponse::failure(envelope.id,
                                            "The new password must be at least 8 characters long.");
        }
        updated.password =
            PasswordHasher::makeRecord(*envelope.newPassword, PasswordHasher::defaultIterations);
    }

    if (updated.breaks != config.breaks && !overrides.overrides.empty()) {
        overrides.overrides.clear();
        persistOverrides();
        log("schedule changed \u2014 cleared pending break postponements");
    }

    config = std::move(updated);
    persistConfig();
    enforce();
    log("configuration updated: " + std::to_string(config.blocklist.size()) + " sites, " +
        std::to_string(config.appBlocklist.size()) + " apps, " + std::to_string(config.breaks.size()) +
        " break windows, " + std::to_string(config.rules.size()) + " rules");
    return CommandResponse::success(envelope.id);
}

CommandResponse Daemon::handleAddBlocked(const CommandEnvelope& envelope) {
    if (!config.isConfigured())
        return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    const size_t sitesBefore = config.blocklist.size();
    const size_t appsBefore = config.appBlocklist.size();
    config = config.adding(envelope.blocklist.value_or(std::vector<std::string>{}),
                           envelope.appBlocklist.value_or(std::vector<BlockedApp>{}));
    const size_t sites = config.blocklist.size() - sitesBefore;
    const size_t apps = config.appBlocklist.size() - appsBefore;
    if (sites == 0 && apps == 0) return CommandResponse::success(envelope.id, "Nothing new to block.");

    persistConfig();
    enforce();
    ticksSinceHeartbeat = dueAtOnce;
    log("added to the blocklists: " + std::to_string(sites) + " site(s), " + std::to_string(apps) +
        " app(s)");
    return CommandResponse::success(
        envelope.id, "Added " + std::to_string(sites) + " site(s) and " + std::to_string(apps) + " app(s).");
}

CommandResponse Daemon::handleDeleteStatistics(const CommandEnvelope& envelope) {
    stats->deleteAll();
    return CommandResponse::success(envelope.id, "Statistics deleted.");
}

CommandResponse Daemon::handleUninstall(const CommandEnvelope& envelope) {
    if (config.isConfigured()) {
        if (!config.password) {
            return CommandResponse::failure(
                envelope.id, "The password record is unavailable; uninstalling is refused. Check " +
                                 _paths.secretFile().string() + ".");
        }
        if (std::optional<std::string> refusal = passwordCheck(envelope)) {
            return CommandResponse::failure(envelope.id, std::move(*refusal));
        }
    } else if (!setupTokenCheck(envelope)) {
        log("uninstall refused: not configured and no valid setup token");
        return CommandResponse::failure(
            envelope.id, "Uninstalling must be started from the Vantry app in the logged-in user session.");
    }
    const bool purge = envelope.purge.value_or(false);
    pendingUninstall = purge;
    log(std::string("uninstall requested") + (purge ? " (purging the configuration)" : "") +
        " \u2014 removing Vantry after this response");
    return CommandResponse::success(envelope.id, "Vantry is being removed.");
}

}  // namespace vantry
