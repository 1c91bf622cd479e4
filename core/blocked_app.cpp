/*
 * Turns a BlockedApp into a JSON object and back: decode insists on a name, and encode leaves out
 * an absent bundle path or identifier rather than writing null, so that decode finds it absent
 * again.
 */
#include "core/blocked_app.hpp"

namespace vantry {

BlockedApp BlockedApp::decode(const json::Json& value) {
    json::requireObject(value);
    BlockedApp app;
    if (auto id = json::optional<Uuid>(value, "id")) app.id = *id;
    app.name = json::required<std::string>(value, "name");
    app.bundlePath = json::optional<std::string>(value, "bundlePath");
    app.bundleID = json::optional<std::string>(value, "bundleID");
    return app;
}

json::Json BlockedApp::encode() const {
    json::Json object = json::Json::object();
    object["id"] = json::fromUuid(id);
    object["name"] = name;
    if (bundlePath) object["bundlePath"] = *bundlePath;
    if (bundleID) object["bundleID"] = *bundleID;
    return object;
}

}  // namespace vantry
