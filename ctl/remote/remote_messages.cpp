#include "ctl/remote/remote_messages.hpp"

#include <algorithm>

#include "core/base64.hpp"

namespace vantry::ctl {

namespace {

json::Json parseCanonical(std::string_view body) {
    json::Json value = json::parse(body);
    json::requireObject(value);
    if (canonicalText(value) != body) throw json::DecodeError("not in canonical form");
    return value;
}

std::vector<uint8_t> decodedBase64(const json::Json& value) {
    std::optional<std::vector<uint8_t>> bytes = base64Decode(json::as<std::string>(value));
    if (!bytes) throw json::DecodeError("expected base64");
    return std::move(*bytes);
}

}  // namespace

std::string canonicalText(const json::Json& value) {
    // nlohmann::json keeps members sorted; dump() writes no spaces and UTF-8 as it is, and
    // refuses invalid UTF-8 (which a parsed body never holds).
    return value.dump();
}

std::string CommandMessage::body() const {
    json::Json object = json::Json::object();
    object["command"] = command.encode();
    if (!sealedPasswords.empty()) {
        json::Json sealed = json::Json::object();
        for (const auto& [device, box] : sealedPasswords) sealed[device] = base64Encode(box);
        object["sealedPasswords"] = std::move(sealed);
    }
    return canonicalText(object);
}

CommandMessage CommandMessage::fromBody(std::string_view body) {
    const json::Json value = parseCanonical(body);
    CommandMessage message;
    const json::Json* command = json::field(value, "command");
    if (command == nullptr) throw json::DecodeError("missing key command");
    message.command = RemoteCommand::decode(*command);
    if (const json::Json* sealed = json::field(value, "sealedPasswords")) {
        json::requireObject(*sealed);
        for (const auto& [device, box] : sealed->items())
            message.sealedPasswords[device] = decodedBase64(box);
    }
    return message;
}

std::string StateMessage::body() const {
    json::Json object = json::Json::object();
    object["device"] = device;
    object["boxPublicKey"] = base64Encode(boxPublicKey);
    object["state"] = state.encode();
    object["blocklist"] = blocklist;
    return canonicalText(object);
}

StateMessage StateMessage::fromBody(std::string_view body) {
    const json::Json value = parseCanonical(body);
    StateMessage message;
    message.device = json::required<std::string>(value, "device");
    const json::Json* key = json::field(value, "boxPublicKey");
    if (key == nullptr) throw json::DecodeError("missing key boxPublicKey");
    const std::vector<uint8_t> bytes = decodedBase64(*key);
    if (bytes.size() != message.boxPublicKey.size()) throw json::DecodeError("boxPublicKey is not a key");
    std::copy(bytes.begin(), bytes.end(), message.boxPublicKey.begin());
    const json::Json* state = json::field(value, "state");
    if (state == nullptr) throw json::DecodeError("missing key state");
    message.state = LiveState::decode(*state);
    const json::Json* blocklist = json::field(value, "blocklist");
    if (blocklist == nullptr) throw json::DecodeError("missing key blocklist");
    message.blocklist = json::asList<std::string>(*blocklist);
    return message;
}

std::string ResultMessage::body() const {
    json::Json object = json::Json::object();
    object["device"] = device;
    object["result"] = result.encode();
    return canonicalText(object);
}

ResultMessage ResultMessage::fromBody(std::string_view body) {
    const json::Json value = parseCanonical(body);
    ResultMessage message;
    message.device = json::required<std::string>(value, "device");
    const json::Json* result = json::field(value, "result");
    if (result == nullptr) throw json::DecodeError("missing key result");
    message.result = RemoteCommandResult::decode(*result);
    return message;
}

}  // namespace vantry::ctl
