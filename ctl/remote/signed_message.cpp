#include "ctl/remote/signed_message.hpp"

#include "core/base64.hpp"
#include "core/json_coding.hpp"

namespace vantry::ctl::SignedMessage {

namespace {

// What the signature covers: the label and the topic end at a line break, which neither holds.
std::string signedBytes(std::string_view topic, std::string_view body) {
    std::string bytes = "vantry remote message 1\n";
    bytes.append(topic);
    bytes.push_back('\n');
    bytes.append(body);
    return bytes;
}

}  // namespace

std::string wire(const GroupKey& key, std::string_view topic, std::string_view body) {
    const GroupKey::Signature signature = key.sign(signedBytes(topic, body));
    json::Json message = json::Json::object();
    message["body"] = std::string(body);
    message["signature"] = base64Encode(signature);
    return message.dump();
}

std::optional<std::string> verifiedBody(std::string_view wire, std::string_view topic,
                                        const GroupKey::PublicKey& key) {
    if (wire.size() > largestMessage) return std::nullopt;
    try {
        const json::Json message = json::parse(wire);
        json::requireObject(message);
        std::string body = json::required<std::string>(message, "body");
        const std::optional<std::vector<uint8_t>> signature =
            base64Decode(json::required<std::string>(message, "signature"));
        if (!signature || !GroupKey::verify(key, signedBytes(topic, body), *signature)) return std::nullopt;
        return body;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

}  // namespace vantry::ctl::SignedMessage
