/*
 * Converts the answer to a remote command to and from JSON under one set of keys. Each key written
 * is also required when reading, so a further required key would make results from senders that
 * lack it unreadable; the schema version is carried along without being compared.
 */
#include "core/app/remote_command_result.hpp"

namespace vantry {

RemoteCommandResult RemoteCommandResult::decode(const json::Json& value) {
    RemoteCommandResult result;
    result.schemaVersion = json::required<int64_t>(value, "schemaVersion");
    result.commandID = json::required<std::string>(value, "commandID");
    result.ok = json::required<bool>(value, "ok");
    result.message = json::required<std::string>(value, "message");
    result.processedAt = json::required<Moment>(value, "processedAt");
    return result;
}

json::Json RemoteCommandResult::encode() const {
    json::Json object = json::Json::object();
    object["schemaVersion"] = schemaVersion;
    object["commandID"] = commandID;
    object["ok"] = ok;
    object["message"] = message;
    object["processedAt"] = json::fromMoment(processedAt);
    return object;
}

}  // namespace vantry
