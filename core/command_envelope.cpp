#include "core/command_envelope.hpp"

#include <array>
#include <utility>

namespace vantry {

namespace {

constexpr std::array<std::pair<CommandAction, std::string_view>, 20> actionNames = {{
    {CommandAction::ping, "ping"},
    {CommandAction::setup, "setup"},
    {CommandAction::verify, "verify"},
    {CommandAction::update, "update"},
    {CommandAction::postponeBreak, "postponeBreak"},
    {CommandAction::pause, "pause"},
    {CommandAction::deleteStatistics, "deleteStatistics"},
    {CommandAction::addBlocked, "addBlocked"},
    {CommandAction::resume, "resume"},
    {CommandAction::endBreak, "endBreak"},
    {CommandAction::uninstall, "uninstall"},
    {CommandAction::setNotifications, "setNotifications"},
    {CommandAction::setBrowserDNSLock, "setBrowserDNSLock"},
    {CommandAction::setAllowance, "setAllowance"},
    {CommandAction::use, "use"},
    {CommandAction::lock, "lock"},
    {CommandAction::setDelay, "setDelay"},
    {CommandAction::cancel, "cancel"},
    {CommandAction::removeBlocked, "removeBlocked"},
    {CommandAction::addRules, "addRules"},
}};

// Keeps a missing list apart from an empty one: without the key the result is nothing, while "[]"
// gives a list that is present and has no elements. `decode` turns one JSON element into a Record.
template <class Record, class Decode>
std::optional<std::vector<Record>> optionalList(const json::Json& object, std::string_view key,
                                                Decode decode) {
    const json::Json* value = json::field(object, key);
    if (value == nullptr) return std::nullopt;
    return json::asList(*value, decode);
}

}  // namespace

// Compares exactly, so "Ping" is not "ping" and gives nothing.
std::optional<CommandAction> commandAction(std::string_view rawValue) {
    for (const auto& [action, name] : actionNames) {
        if (name == rawValue) return action;
    }
    return std::nullopt;
}

// The view refers to a string literal and so stays valid for the whole run. An action that is not
// in the table gives an empty text, which decode would refuse as unknown.
std::string_view rawValue(CommandAction action) {
    for (const auto& [candidate, name] : actionNames) {
        if (candidate == action) return name;
    }
    return {};
}

CommandEnvelope CommandEnvelope::decode(const json::Json& value) {
    json::requireObject(value);
    CommandEnvelope envelope;
    envelope.id = json::required<std::string>(value, "id");
    const std::string action = json::required<std::string>(value, "action");
    const std::optional<CommandAction> known = commandAction(action);
    if (!known) throw json::DecodeError("unknown action");
    envelope.action = *known;
    envelope.password = json::optional<std::string>(value, "password");
    envelope.newPassword = json::optional<std::string>(value, "newPassword");
    if (const json::Json* list = json::field(value, "blocklist"))
        envelope.blocklist = json::asList<std::string>(*list);
    envelope.breaks = optionalList<BreakWindow>(value, "breaks", BreakWindow::decode);
    envelope.autoAddWWW = json::optional<bool>(value, "autoAddWWW");
    envelope.focusName = json::optional<std::string>(value, "focusName");
    envelope.appBlocklist = optionalList<BlockedApp>(value, "appBlocklist", BlockedApp::decode);
    envelope.rules = optionalList<BlockRule>(value, "rules", BlockRule::decode);
    envelope.postponeMinutes = json::optional<int64_t>(value, "postponeMinutes");
    envelope.pauseMinutes = json::optional<int64_t>(value, "pauseMinutes");
    envelope.setupToken = json::optional<std::string>(value, "setupToken");
    envelope.purge = json::optional<bool>(value, "purge");
    envelope.notifications = json::optional<bool>(value, "notifications");
    envelope.lockBrowserDNS = json::optional<bool>(value, "lockBrowserDNS");
    if (const json::Json* allowance = json::field(value, "allowance"))
        envelope.allowance = Allowance::decode(*allowance);
    envelope.target = json::optional<std::string>(value, "target");
    envelope.useMinutes = json::optional<int64_t>(value, "useMinutes");
    envelope.endUse = json::optional<bool>(value, "endUse");
    if (const json::Json* list = json::field(value, "allowlist"))
        envelope.allowlist = json::asList<std::string>(*list);
    envelope.until = json::optional<Moment>(value, "until");
    envelope.minutes = json::optional<int64_t>(value, "minutes");
    return envelope;
}

json::Json CommandEnvelope::encode() const {
    json::Json object = json::Json::object();
    object["id"] = id;
    object["action"] = std::string(rawValue(action));
    if (password) object["password"] = *password;
    if (newPassword) object["newPassword"] = *newPassword;
    if (blocklist) object["blocklist"] = *blocklist;
    if (breaks) object["breaks"] = json::encodedList(*breaks);
    if (autoAddWWW) object["autoAddWWW"] = *autoAddWWW;
    if (focusName) object["focusName"] = *focusName;
    if (appBlocklist) object["appBlocklist"] = json::encodedList(*appBlocklist);
    if (rules) object["rules"] = json::encodedList(*rules);
    if (postponeMinutes) object["postponeMinutes"] = *postponeMinutes;
    if (pauseMinutes) object["pauseMinutes"] = *pauseMinutes;
    if (setupToken) object["setupToken"] = *setupToken;
    if (purge) object["purge"] = *purge;
    if (notifications) object["notifications"] = *notifications;
    if (lockBrowserDNS) object["lockBrowserDNS"] = *lockBrowserDNS;
    if (allowance) object["allowance"] = allowance->encode();
    if (target) object["target"] = *target;
    if (useMinutes) object["useMinutes"] = *useMinutes;
    if (endUse) object["endUse"] = *endUse;
    if (allowlist) object["allowlist"] = *allowlist;
    if (until) object["until"] = json::fromMoment(*until);
    if (minutes) object["minutes"] = *minutes;
    return object;
}

}  // namespace vantry
