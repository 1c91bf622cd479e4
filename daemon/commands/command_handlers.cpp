#include "daemon/commands/command_handlers.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <unordered_set>

#include "core/blocklist_additions.hpp"
#include "core/command_sanitizing.hpp"
#include "core/display_text.hpp"
#include "core/password_hasher.hpp"
#include "core/unicode_text.hpp"
#include "core/uninstall_request.hpp"
#include "daemon/base/log.hpp"
#include "daemon/commands/command_authority.hpp"
#include "daemon/config/config_store.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

namespace {

// A string_view does not convert to std::string implicitly, which is why the handlers wrap it in
// std::string(...) when they answer with it.
constexpr std::string_view notConfiguredRunSetup = "Vantry is not configured yet \u2014 run Setup first.";

// Collects the names a command leaves out, for its answer; the log keeps the refusals an
// administrator looks for (a protected application, an address).
struct Refusals {
    DroppedNames dropped;
    bool logsProtected = true;  // additions skip a protected application without a log line

    NameRefusal collector() {
        return [this](DroppedName name) {
            if (name.kind == DroppedName::Kind::protectedApp) {
                if (logsProtected) log("refusing to block protected application " + name.text);
            } else if (name.kind == DroppedName::Kind::address) {
                // An address is never looked up, so listing one would do nothing while saying it did.
                log(name.use == SiteUse::block ? "refusing to block IP address " + name.text +
                                                     " \u2014 only host names can be blocked"
                                               : "refusing to allow IP address " + name.text +
                                                     " \u2014 only host names can be allowed");
            }
            dropped.add(std::move(name));
        };
    }

    // The answer once the command's work is done: when every name it gave was left out it did
    // nothing it was asked for, and says so as a refusal; when some were, its message names them.
    CommandResponse answer(const CommandEnvelope& envelope, size_t namesGiven, CommandResponse done) const {
        if (dropped.empty()) return done;
        if (dropped.count() == namesGiven) {
            std::string text = dropped.text();
            if (namesGiven == 1) {
                text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
            } else {
                text = "Nothing was taken: " + text;
            }
            CommandResponse refused = CommandResponse::failure(envelope.id, text + ".");
            refused.refused = dropped.described();
            return refused;
        }
        const std::string note = "Not taken: " + dropped.text() + ".";
        done.info = done.info ? *done.info + " " + note : note;
        done.refused = dropped.described();
        return done;
    }
};

// How many sites and applications a command names, in its lists and its rules.
size_t namesIn(const CommandEnvelope& envelope) {
    size_t count = 0;
    if (envelope.blocklist) count += envelope.blocklist->size();
    if (envelope.allowlist) count += envelope.allowlist->size();
    if (envelope.appBlocklist) count += envelope.appBlocklist->size();
    if (envelope.rules) {
        for (const BlockRule& rule : *envelope.rules) count += rule.websites.size() + rule.apps.size();
    }
    return count;
}

std::string counted(size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

CommandHandlers::CommandHandlers(CommandServices services)
    : _services(services), _schedule(services), _allowances(services), _locks(services), _rules(services) {}

CommandResponse CommandHandlers::handle(const CommandEnvelope& envelope, DueWork& due) {
    if (std::optional<CommandResponse> held = _locks.gate(envelope, due)) return std::move(*held);
    return dispatch(envelope, due);
}

void CommandHandlers::carryOutDue(DueWork& due) {
    for (const PendingRequest& request : _locks.takeDue()) {
        due.heartbeat = true;
        const std::string description = request.description();
        try {
            const CommandAuthority::Vouching vouched = _services.authority.vouchForPassword();
            const CommandResponse outcome = dispatch(request.command, due);
            if (outcome.ok) {
                log("pending request carried out: " + description);
            } else {
                log("pending request not carried out: " + description + " \u2014 " +
                    outcome.error.value_or(""));
            }
        } catch (const std::exception& error) {
            log("ERROR carrying out the pending request " + description + ": " + error.what());
        }
    }
}

CommandResponse CommandHandlers::dispatch(const CommandEnvelope& envelope, DueWork& due) {
    switch (envelope.action) {
        case CommandAction::ping:
            return ping(envelope);
        case CommandAction::setup:
            return setup(envelope);
        case CommandAction::verify:
            return verify(envelope);
        case CommandAction::update:
            return update(envelope, due);
        case CommandAction::postponeBreak:
            return _schedule.postponeBreak(envelope, due);
        case CommandAction::pause:
            return _schedule.pause(envelope, due);
        case CommandAction::deleteStatistics:
            return deleteStatistics(envelope);
        case CommandAction::addBlocked:
            return addBlocked({&envelope, 1}, due).front();
        case CommandAction::resume:
            return _schedule.resume(envelope, due);
        case CommandAction::endBreak:
            return _schedule.endBreak(envelope, due);
        case CommandAction::uninstall:
            return uninstall(envelope, due);
        case CommandAction::setNotifications:
            return setNotifications(envelope);
        case CommandAction::setBrowserDNSLock:
            return setBrowserDNSLock(envelope);
        case CommandAction::setAllowance:
            return _allowances.setAllowance(envelope, due);
        case CommandAction::use:
            return _allowances.use(envelope, due);
        case CommandAction::lock:
            return _locks.lock(envelope, due);
        case CommandAction::setDelay:
            return _locks.setDelay(envelope, due);
        case CommandAction::cancel:
            return _locks.cancel(envelope, due);
        case CommandAction::removeBlocked:
            return removeBlocked(envelope, due);
        case CommandAction::addRules:
            return _rules.addRules(envelope, due);
    }
    return CommandResponse::failure(envelope.id, "Malformed command");
}

std::vector<std::optional<CommandResponse>> CommandHandlers::handleAll(
    std::span<const CommandEnvelope> envelopes, DueWork& due) {
    std::vector<std::optional<CommandResponse>> answers;
    answers.reserve(envelopes.size());
    for (size_t next = 0; next < envelopes.size();) {
        size_t end = next + 1;
        if (envelopes[next].action == CommandAction::addBlocked) {
            while (end < envelopes.size() && envelopes[end].action == CommandAction::addBlocked) ++end;
        }
        const std::span<const CommandEnvelope> run = envelopes.subspan(next, end - next);
        try {
            if (run.size() == 1) {
                answers.push_back(handle(run.front(), due));
            } else {
                for (CommandResponse& answer : addBlocked(run, due)) answers.push_back(std::move(answer));
            }
        } catch (const std::exception& error) {
            // Handlers answer every refusal themselves; this is an internal failure
            // (such as the random source), and the tick goes on.
            log("ERROR handling command " + std::string(rawValue(run.front().action)) + ": " + error.what());
        }
        answers.resize(end);
        next = end;
    }
    return answers;
}

// Answers without a password in either state, so a client can learn whether to offer setup or ask
// for the password.
CommandResponse CommandHandlers::ping(const CommandEnvelope& envelope) {
    return CommandResponse::success(envelope.id,
                                    _services.store.config().isConfigured() ? "configured" : "unconfigured");
}

CommandResponse CommandHandlers::setup(const CommandEnvelope& envelope) {
    if (_services.store.config().isConfigured()) {
        return CommandResponse::failure(envelope.id,
                                        "Vantry is already configured. Open Settings and use your password.");
    }
    if (!_services.authority.setupTokenCheck(envelope)) {
        log("setup refused: missing or wrong setup token");
        return CommandResponse::failure(
            envelope.id, "Setup must be started from the Vantry app in the logged-in user session.");
    }
    if (!envelope.newPassword || characterCount(*envelope.newPassword) < shortestPassword) {
        return CommandResponse::failure(envelope.id, "The password must be at least 8 characters long.");
    }

    Refusals refusals;
    StoredConfig fresh = StoredConfig::empty();
    fresh.blocklist =
        sanitizeBlocklist(envelope.blocklist.value_or(std::vector<std::string>{}), refusals.collector());
    fresh.breaks = validWindows(envelope.breaks.value_or(std::vector<BreakWindow>{}));
    fresh.autoAddWWW = envelope.autoAddWWW.value_or(true);
    fresh.focusName = envelope.focusName ? trimmedLabel(*envelope.focusName, longestFocusName) : std::nullopt;
    fresh.appBlocklist =
        sanitizeApps(envelope.appBlocklist.value_or(std::vector<BlockedApp>{}), refusals.collector());
    fresh.rules = sanitizeRules(envelope.rules.value_or(std::vector<BlockRule>{}), refusals.collector());
    fresh.allowlist = sanitizeBlocklist(envelope.allowlist.value_or(std::vector<std::string>{}),
                                        refusals.collector(), SiteUse::allow);
    fresh.version = 2;
    const size_t given = namesIn(envelope);
    // Nothing is set up, and the token stays valid, when none of the names could be taken.
    if (given > 0 && refusals.dropped.count() == given)
        return refusals.answer(envelope, given, CommandResponse::success(envelope.id));
    fresh.password = PasswordHasher::makeRecord(*envelope.newPassword, PasswordHasher::defaultIterations);

    if (Status saved = _services.store.replaceConfig(std::move(fresh)); !saved.ok())
        return unsavedChange(envelope, saved);
    _services.authority.withdrawSetupToken();
    const StoredConfig& config = _services.store.config();
    log("initial setup completed: " + std::to_string(config.blocklist.size()) + " sites, " +
        std::to_string(config.breaks.size()) + " break windows");
    return refusals.answer(envelope, given, CommandResponse::success(envelope.id));
}

// Changes no configuration. passwordCheck returns the refusal text, and an empty optional means
// the password was accepted; the other handlers read its result in the same way.
CommandResponse CommandHandlers::verify(const CommandEnvelope& envelope) {
    const std::optional<PasswordRecord>& record = _services.store.config().password;
    if (!record) return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    if (std::optional<std::string> refusal = _services.authority.passwordCheck(envelope, record)) {
        return CommandResponse::failure(envelope.id, std::move(*refusal));
    }
    return CommandResponse::success(envelope.id);
}

CommandResponse CommandHandlers::update(const CommandEnvelope& envelope, DueWork& due) {
    const StoredConfig& config = _services.store.config();
    if (!config.password) return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    if (std::optional<std::string> refusal = _services.authority.passwordCheck(envelope, config.password)) {
        return CommandResponse::failure(envelope.id, std::move(*refusal));
    }

    Refusals refusals;
    StoredConfig updated = config;
    if (envelope.blocklist) updated.blocklist = sanitizeBlocklist(*envelope.blocklist, refusals.collector());
    if (envelope.breaks) updated.breaks = validWindows(*envelope.breaks);
    if (envelope.autoAddWWW) updated.autoAddWWW = *envelope.autoAddWWW;
    if (envelope.focusName) updated.focusName = trimmedLabel(*envelope.focusName, longestFocusName);
    if (envelope.appBlocklist)
        updated.appBlocklist = sanitizeApps(*envelope.appBlocklist, refusals.collector());
    if (envelope.rules) updated.rules = sanitizeRules(*envelope.rules, refusals.collector());
    if (envelope.allowlist)
        updated.allowlist = sanitizeBlocklist(*envelope.allowlist, refusals.collector(), SiteUse::allow);
    const size_t given = namesIn(envelope);
    // A list of nothing but refused names would empty that part of the configuration.
    if (given > 0 && refusals.dropped.count() == given)
        return refusals.answer(envelope, given, CommandResponse::success(envelope.id));

    if (envelope.newPassword && !envelope.newPassword->empty()) {
        if (characterCount(*envelope.newPassword) < shortestPassword) {
            return CommandResponse::failure(envelope.id,
                                            "The new password must be at least 8 characters long.");
        }
        updated.password =
            PasswordHasher::makeRecord(*envelope.newPassword, PasswordHasher::defaultIterations);
    }

    // Postponements of the old schedule go in the same change as the new schedule.
    const bool newSchedule = updated.breaks != config.breaks;
    const bool clearingOverrides = newSchedule && !_services.store.overrides().overrides.empty();
    if (Status saved = _services.store.replaceConfig(std::move(updated), clearingOverrides); !saved.ok())
        return unsavedChange(envelope, saved);
    if (clearingOverrides) log("schedule changed \u2014 cleared pending break postponements");
    if (newSchedule) due.heartbeat = true;
    const StoredConfig& stored = _services.store.config();
    log("configuration updated: " + std::to_string(stored.blocklist.size()) + " sites, " +
        std::to_string(stored.appBlocklist.size()) + " apps, " + std::to_string(stored.breaks.size()) +
        " break windows, " + std::to_string(stored.rules.size()) + " rules");
    return refusals.answer(envelope, given, CommandResponse::success(envelope.id));
}

std::vector<CommandResponse> CommandHandlers::addBlocked(std::span<const CommandEnvelope> run, DueWork& due) {
    std::vector<CommandResponse> answers;
    if (!_services.store.config().isConfigured()) {
        for (const CommandEnvelope& envelope : run)
            answers.push_back(CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup)));
        return answers;
    }
    std::vector<BlocklistAdditions::Added> added;
    std::vector<Refusals> refusals(run.size());
    for (Refusals& each : refusals) each.logsProtected = false;
    const Status saved = _services.store.addToBlocklists([&](BlocklistAdditions& additions) {
        size_t sites = 0;
        for (const CommandEnvelope& envelope : run)
            sites += envelope.blocklist ? envelope.blocklist->size() : 0;
        additions.reserve(sites);
        static const std::vector<std::string> noSites;
        static const std::vector<BlockedApp> noApps;
        for (size_t index = 0; index < run.size(); ++index) {
            const CommandEnvelope& envelope = run[index];
            added.push_back(additions.add(envelope.blocklist ? *envelope.blocklist : noSites,
                                          envelope.appBlocklist ? *envelope.appBlocklist : noApps,
                                          refusals[index].collector()));
        }
    });
    if (std::any_of(added.begin(), added.end(), [](const auto& each) { return each.any(); })) {
        if (!saved.ok()) {
            if (run.size() > 1) {
                // Each on its own, so that every answer says what became of its own sites.
                for (const CommandEnvelope& envelope : run)
                    answers.push_back(addBlocked({&envelope, 1}, due).front());
                return answers;
            }
            answers.push_back(unsavedChange(run.front(), saved));
            return answers;
        }
        due.heartbeat = true;
    }
    for (size_t index = 0; index < run.size(); ++index) {
        const BlocklistAdditions::Added& counts = added[index];
        const CommandEnvelope& envelope = run[index];
        if (counts.any()) {
            log("added to the blocklists: " + std::to_string(counts.sites) + " site(s), " +
                std::to_string(counts.apps) + " app(s)");
        }
        const std::string info = counts.any() ? "Added " + counted(counts.sites, "site", "sites") + " and " +
                                                    counted(counts.apps, "app", "apps") + "."
                                              : "Nothing new to block.";
        answers.push_back(
            refusals[index].answer(envelope, namesIn(envelope), CommandResponse::success(envelope.id, info)));
    }
    return answers;
}

CommandResponse CommandHandlers::removeBlocked(const CommandEnvelope& envelope, DueWork& due) {
    const StoredConfig& config = _services.store.config();
    if (!config.password) return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    if (std::optional<std::string> refusal = _services.authority.passwordCheck(envelope, config.password)) {
        return CommandResponse::failure(envelope.id, std::move(*refusal));
    }
    Refusals refusals;
    const NameRefusal refused = refusals.collector();
    std::unordered_set<std::string> sites;
    for (const std::string& text : envelope.blocklist.value_or(std::vector<std::string>{})) {
        if (std::optional<std::string> domain = siteDomain(text, SiteUse::block, refused)) {
            if (std::find(config.blocklist.begin(), config.blocklist.end(), *domain) ==
                config.blocklist.end()) {
                refused({std::string(trimmingSpacesAndTabs(text)), DroppedName::Kind::siteNotListed});
            } else {
                sites.insert(std::move(*domain));
            }
        }
    }
    std::unordered_set<std::string> apps;
    for (const BlockedApp& app : envelope.appBlocklist.value_or(std::vector<BlockedApp>{})) {
        const std::string name = lowercased(trimmingSpacesAndTabs(app.name));
        const bool listed =
            std::any_of(config.appBlocklist.begin(), config.appBlocklist.end(),
                        [&](const BlockedApp& entry) { return lowercased(entry.name) == name; });
        if (listed) {
            apps.insert(name);
        } else {
            refused({trimmingSpacesAndTabs(app.name), DroppedName::Kind::appNotListed});
        }
    }
    const size_t given = namesIn(envelope);
    if (sites.empty() && apps.empty()) {
        if (given == 0)
            return CommandResponse::failure(envelope.id, "Name a site or an application to remove.");
        return refusals.answer(envelope, given, CommandResponse::success(envelope.id));
    }
    StoredConfig changed = config;
    const size_t sitesBefore = changed.blocklist.size();
    const size_t appsBefore = changed.appBlocklist.size();
    std::erase_if(changed.blocklist, [&](const std::string& site) { return sites.contains(site); });
    std::erase_if(changed.appBlocklist,
                  [&](const BlockedApp& app) { return apps.contains(lowercased(app.name)); });
    const size_t removedSites = sitesBefore - changed.blocklist.size();
    const size_t removedApps = appsBefore - changed.appBlocklist.size();
    if (Status saved = _services.store.replaceConfig(std::move(changed)); !saved.ok())
        return unsavedChange(envelope, saved);
    due.heartbeat = true;
    log("removed from the blocklists: " + std::to_string(removedSites) + " site(s), " +
        std::to_string(removedApps) + " app(s)");
    return refusals.answer(
        envelope, given,
        CommandResponse::success(envelope.id, "Removed " + counted(removedSites, "site", "sites") + " and " +
                                                  counted(removedApps, "app", "apps") + "."));
}

// Checks neither the password nor whether Vantry is configured, and leaves the configuration
// untouched.
CommandResponse CommandHandlers::deleteStatistics(const CommandEnvelope& envelope) {
    _services.stats.deleteAll();
    return CommandResponse::success(envelope.id, "Statistics deleted.");
}

CommandResponse CommandHandlers::uninstall(const CommandEnvelope& envelope, DueWork& due) {
    const StoredConfig& config = _services.store.config();
    if (config.isConfigured()) {
        if (!config.password) {
            return CommandResponse::failure(
                envelope.id, "The password record is unavailable; uninstalling is refused. Check " +
                                 _services.paths.secretFile().string() + ".");
        }
        if (std::optional<std::string> refusal =
                _services.authority.passwordCheck(envelope, config.password)) {
            return CommandResponse::failure(envelope.id, std::move(*refusal));
        }
    } else if (!_services.authority.setupTokenCheck(envelope)) {
        log("uninstall refused: not configured and no valid setup token");
        return CommandResponse::failure(
            envelope.id, "Uninstalling must be started from the Vantry app in the logged-in user session.");
    }
    const bool purge = envelope.purge.value_or(false);
    // On disk before the answer: an uninstall answered as accepted is finished by the
    // next start if a stop cuts it short; one that cannot be stored is not accepted.
    try {
        UninstallRequest{purge}.write(_services.paths.uninstallRequestFile());
    } catch (const std::system_error& error) {
        log("ERROR writing the uninstall request: " + error.code().message());
        return unsavedChange(envelope, Status::fromErrorCode(error.code()));
    }
    due.uninstall = purge;
    log(std::string("uninstall requested") + (purge ? " (purging the configuration)" : "") +
        " \u2014 removing Vantry after this response");
    return CommandResponse::success(envelope.id, "Vantry is being removed.");
}

CommandResponse CommandHandlers::setNotifications(const CommandEnvelope& envelope) {
    const StoredConfig& config = _services.store.config();
    if (!config.isConfigured())
        return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    if (!envelope.notifications) return CommandResponse::failure(envelope.id, "Malformed command");
    const bool on = *envelope.notifications;
    const std::string state = on ? "on" : "off";
    if (config.notifications == on)
        return CommandResponse::success(envelope.id, "Notifications are already " + state + ".");

    StoredConfig changed = config;
    changed.notifications = on;
    if (Status saved = _services.store.replaceConfig(std::move(changed)); !saved.ok())
        return unsavedChange(envelope, saved);
    log("desktop notifications turned " + state);
    return CommandResponse::success(envelope.id, "Notifications turned " + state + ".");
}

CommandResponse CommandHandlers::setBrowserDNSLock(const CommandEnvelope& envelope) {
    const StoredConfig& config = _services.store.config();
    if (!config.isConfigured())
        return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
    if (!envelope.lockBrowserDNS) return CommandResponse::failure(envelope.id, "Malformed command");
    const bool on = *envelope.lockBrowserDNS;
    if (!on) {
        if (!config.password)
            return CommandResponse::failure(envelope.id, std::string(notConfiguredRunSetup));
        if (std::optional<std::string> refusal =
                _services.authority.passwordCheck(envelope, config.password)) {
            return CommandResponse::failure(envelope.id, std::move(*refusal));
        }
    }
    if (config.lockBrowserDNS == on) {
        return CommandResponse::success(envelope.id,
                                        on ? "Encrypted DNS is already locked off in the browsers."
                                           : "Browsers may already use encrypted DNS.");
    }

    StoredConfig changed = config;
    changed.lockBrowserDNS = on;
    if (Status saved = _services.store.replaceConfig(std::move(changed)); !saved.ok())
        return unsavedChange(envelope, saved);
    log(std::string("browser encrypted DNS lock turned ") + (on ? "on" : "off"));
    return CommandResponse::success(envelope.id, on ? "Encrypted DNS locked off in the browsers."
                                                    : "Browsers may use encrypted DNS again.");
}

}  // namespace vantry
