#include "core/command_response.hpp"

#include <utility>

namespace vantry {

CommandResponse CommandResponse::success(std::string id, std::optional<std::string> info) {
    // Positional values follow the field order id, ok, error, info; reordering the two optional
    // strings would compile and swap their meaning.
    return CommandResponse{std::move(id), true, std::nullopt, std::move(info)};
}

CommandResponse CommandResponse::failure(std::string id, std::string error) {
    return CommandResponse{std::move(id), false, std::move(error), std::nullopt};
}

CommandResponse CommandResponse::decode(const json::Json& value) {
    json::requireObject(value);
    CommandResponse response;
    response.id = json::required<std::string>(value, "id");
    response.ok = json::required<bool>(value, "ok");
    response.error = json::optional<std::string>(value, "error");
    response.info = json::optional<std::string>(value, "info");
    if (const json::Json* refused = json::field(value, "refused"))
        response.refused = json::asList<std::string>(*refused);
    return response;
}

json::Json CommandResponse::encode() const {
    json::Json object = json::Json::object();
    object["id"] = id;
    object["ok"] = ok;
    if (error) object["error"] = *error;
    if (info) object["info"] = *info;
    if (!refused.empty()) object["refused"] = refused;
    return object;
}

}  // namespace vantry
