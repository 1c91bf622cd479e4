#include "ctl/remote/remote_messages.hpp"

#include <algorithm>

#include "core/base64.hpp"

namespace vantry::ctl {

namespace {

json::Json parseObject(std::string_view body) {
    json::Json value = json::parse(body);
    json::requireObject(value);
    return value;
}

// A body is read only when it is exactly the text its record makes: no other spacing, order
// or duplicate key, and no member the record does not know.
template <class Message>
Message canonical(Message message, std::string_view body) {
    if (message.body() != body) throw json::DecodeError("not in canonical form");
    return message;
}

// A member that must be there.
const json::Json& member(const json::Json& object, std::string_view key) {
    const json::Json* value = json::field(object, key);
    if (value == nullptr) throw json::DecodeError("missing key " + std::string(key));
    return *value;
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
    const json::Json value = parseObject(body);
    CommandMessage message;
    message.command = RemoteCommand::decode(member(value, "command"));
    if (const json::Json* sealed = json::field(value, "sealedPasswords")) {
        json::requireObject(*sealed);
        for (const auto& [device, box] : sealed->items())
            message.sealedPasswords[device] = decodedBase64(box);
    }
    return canonical(std::move(message), body);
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
    const json::Json value = parseObject(body);
    StateMessage message;
    message.device = json::required<std::string>(value, "device");
    const std::vector<uint8_t> bytes = decodedBase64(member(value, "boxPublicKey"));
    if (bytes.size() != message.boxPublicKey.size()) throw json::DecodeError("boxPublicKey is not a key");
    std::copy(bytes.begin(), bytes.end(), message.boxPublicKey.begin());
    message.state = LiveState::decode(member(value, "state"));
    message.blocklist = json::asList<std::string>(member(value, "blocklist"));
    return canonical(std::move(message), body);
}

std::string ResultMessage::body() const {
    json::Json object = json::Json::object();
    object["device"] = device;
    object["result"] = result.encode();
    return canonicalText(object);
}

ResultMessage ResultMessage::fromBody(std::string_view body) {
    const json::Json value = parseObject(body);
    ResultMessage message;
    message.device = json::required<std::string>(value, "device");
    message.result = RemoteCommandResult::decode(member(value, "result"));
    return canonical(std::move(message), body);
}

}  // namespace vantry::ctl
