#include "core/pending_request.hpp"

#include <algorithm>
#include <chrono>

#include "core/atomic_file.hpp"
#include "core/pause_state.hpp"

namespace vantry {

namespace {

std::string minutesText(int64_t minutes) {
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

PendingSummary PendingSummary::decode(const json::Json& value) {
    json::requireObject(value);
    return PendingSummary{
        json::required<std::string>(value, "action"), json::required<std::string>(value, "description"),
        json::required<Moment>(value, "requestedAt"), json::required<Moment>(value, "takesEffectAt")};
}

json::Json PendingSummary::encode() const {
    json::Json object = json::Json::object();
    object["action"] = action;
    object["description"] = description;
    object["requestedAt"] = json::fromMoment(requestedAt);
    object["takesEffectAt"] = json::fromMoment(takesEffectAt);
    return object;
}

PendingRequest PendingRequest::of(CommandEnvelope command, Moment requestedAt, Moment takesEffectAt) {
    command.password.reset();
    command.newPassword.reset();
    command.setupToken.reset();
    using std::chrono::seconds;
    return PendingRequest{std::move(command), std::chrono::floor<seconds>(requestedAt),
                          std::chrono::ceil<seconds>(takesEffectAt)};
}

std::string PendingRequest::title() const {
    switch (command.action) {
        case CommandAction::pause:
            return "Pause";
        case CommandAction::update:
            return "Configuration change";
        case CommandAction::setAllowance:
            return "Allowance";
        case CommandAction::setBrowserDNSLock:
            return "Encrypted DNS in the browsers";
        case CommandAction::uninstall:
            return "Uninstall";
        case CommandAction::setDelay:
            return "Shorter delay";
        case CommandAction::lock:
            return "Shorter lock";
        default:
            return std::string(rawValue(command.action));
    }
}

std::string PendingRequest::description() const {
    switch (command.action) {
        case CommandAction::pause:
            return "a pause of " +
                   minutesText(std::min(command.pauseMinutes.value_or(0), PauseState::maxMinutes));
        case CommandAction::update:
            return "a configuration change";
        case CommandAction::setAllowance:
            if (!command.allowance) return "an allowance";
            return "an allowance of " + minutesText(command.allowance->minutes) + " a day for " +
                   command.allowance->name;
        case CommandAction::setBrowserDNSLock:
            return "encrypted DNS allowed in the browsers";
        case CommandAction::uninstall:
            return command.purge.value_or(false) ? "uninstalling, the configuration purged" : "uninstalling";
        case CommandAction::setDelay:
            return command.minutes.value_or(0) == 0 ? "no delay"
                                                    : "a delay of " + minutesText(*command.minutes);
        default:
            return std::string(rawValue(command.action));
    }
}

PendingSummary PendingRequest::summary() const {
    return PendingSummary{std::string(rawValue(command.action)), description(), requestedAt, takesEffectAt};
}

PendingRequest PendingRequest::decode(const json::Json& value) {
    json::requireObject(value);
    const json::Json* command = json::field(value, "command");
    if (command == nullptr) throw json::DecodeError("missing key command");
    return PendingRequest{CommandEnvelope::decode(*command), json::required<Moment>(value, "requestedAt"),
                          json::required<Moment>(value, "takesEffectAt")};
}

json::Json PendingRequest::encode() const {
    json::Json object = json::Json::object();
    object["command"] = command.encode();
    object["requestedAt"] = json::fromMoment(requestedAt);
    object["takesEffectAt"] = json::fromMoment(takesEffectAt);
    return object;
}

PendingRequests PendingRequests::load(const std::filesystem::path& file) {
    return decode(json::parseFile(file));
}

void PendingRequests::write(const std::filesystem::path& file) const {
    writeFileAtomically(file, json::encode(encode()), {.mode = 0600, .durable = true});
}

PendingRequests PendingRequests::decode(const json::Json& value) {
    json::requireObject(value);
    PendingRequests pending;
    if (const json::Json* list = json::field(value, "requests"))
        pending.requests = json::asList(*list, PendingRequest::decode);
    return pending;
}

json::Json PendingRequests::encode() const {
    json::Json object = json::Json::object();
    object["requests"] = json::encodedList(requests);
    return object;
}

}  // namespace vantry
