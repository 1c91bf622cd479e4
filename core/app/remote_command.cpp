/*
 * Maps remote actions to and from their names, and whole remote commands to and from JSON. Reading
 * goes through the name lookup and stops at the first required key that fails; writing uses the
 * same names and keys, so what encode produces is what decode expects. Which optional fields suit
 * which action is not checked here.
 */
#include "core/app/remote_command.hpp"

namespace vantry {

namespace {

// Keeps "no list" apart from "an empty list": when json::field finds nothing the result is
// nullopt, while an empty array gives an engaged, empty vector. encode writes the first as no key
// and the second as an empty array, so the difference survives a round trip.
template <class T, class Decode>
std::optional<std::vector<T>> optionalList(const json::Json& object, std::string_view key, Decode decode) {
    const json::Json* value = json::field(object, key);
    if (value == nullptr) return std::nullopt;
    return json::asList(*value, decode);
}

}  // namespace

std::string_view rawValue(RemoteAction action) {
    switch (action) {
        case RemoteAction::postponeBreak:
            return "postponeBreak";
        case RemoteAction::endBreak:
            return "endBreak";
        case RemoteAction::resume:
            return "resume";
        case RemoteAction::addBlocked:
            return "addBlocked";
        case RemoteAction::pause:
            return "pause";
        case RemoteAction::update:
            return "update";
    }
    // Reached only by a value outside the enum, since each action returns from the switch.
    return "endBreak";
}

// Inverts rawValue by trying each entry of allRemoteActions, so a new action must be added to that
// array as well as to the switch, or its name will not be recognised.
std::optional<RemoteAction> remoteAction(std::string_view text) {
    for (RemoteAction action : allRemoteActions) {
        if (rawValue(action) == text) return action;
    }
    return std::nullopt;
}

RemoteCommand RemoteCommand::decode(const json::Json& value) {
    RemoteCommand command;
    command.schemaVersion = json::required<int64_t>(value, "schemaVersion");
    command.id = json::required<std::string>(value, "id");
    const auto action = remoteAction(json::required<std::string>(value, "action"));
    // An unknown name is an error; otherwise the command would keep the member's default and be
    // carried out as endBreak.
    if (!action) throw json::DecodeError("unknown remote action");
    command.action = *action;
    command.createdAt = json::required<Moment>(value, "createdAt");
    command.postponeMinutes = json::optional<int64_t>(value, "postponeMinutes");
    command.pauseMinutes = json::optional<int64_t>(value, "pauseMinutes");
    command.addSites = optionalList<std::string>(value, "addSites", json::as<std::string>);
    command.addApps = optionalList<BlockedApp>(value, "addApps", BlockedApp::decode);
    command.blocklist = optionalList<std::string>(value, "blocklist", json::as<std::string>);
    command.appBlocklist = optionalList<BlockedApp>(value, "appBlocklist", BlockedApp::decode);
    command.breaks = optionalList<BreakWindow>(value, "breaks", BreakWindow::decode);
    command.rules = optionalList<BlockRule>(value, "rules", BlockRule::decode);
    command.focusName = json::optional<std::string>(value, "focusName");
    command.autoAddWWW = json::optional<bool>(value, "autoAddWWW");
    return command;
}

json::Json RemoteCommand::encode() const {
    json::Json object = json::Json::object();
    object["schemaVersion"] = schemaVersion;
    object["id"] = id;
    object["action"] = std::string(rawValue(action));
    object["createdAt"] = json::fromMoment(createdAt);
    if (postponeMinutes) object["postponeMinutes"] = *postponeMinutes;
    if (pauseMinutes) object["pauseMinutes"] = *pauseMinutes;
    if (addSites) object["addSites"] = *addSites;
    // Lists of structs need encodedList to turn each element into JSON, whereas strings are
    // assigned directly.
    if (addApps) object["addApps"] = json::encodedList(*addApps);
    if (blocklist) object["blocklist"] = *blocklist;
    if (appBlocklist) object["appBlocklist"] = json::encodedList(*appBlocklist);
    if (breaks) object["breaks"] = json::encodedList(*breaks);
    if (rules) object["rules"] = json::encodedList(*rules);
    if (focusName) object["focusName"] = *focusName;
    if (autoAddWWW) object["autoAddWWW"] = *autoAddWWW;
    return object;
}

}  // namespace vantry
