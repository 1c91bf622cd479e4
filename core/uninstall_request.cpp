/*
 * Converts the one-field uninstall record to a JSON object and back, and keeps it in a file
 * between runs.
 */
#include "core/uninstall_request.hpp"

#include "core/atomic_file.hpp"

namespace vantry {

UninstallRequest UninstallRequest::load(const std::filesystem::path& file) {
    return decode(json::parseFile(file));
}

void UninstallRequest::write(const std::filesystem::path& file) const {
    writeFileAtomically(file, json::encode(encode()), {.mode = 0644, .durable = true});
}

UninstallRequest UninstallRequest::decode(const json::Json& value) {
    json::requireObject(value);
    // A missing key is an error, so the struct's default of false never stands in for an answer
    // the record lacks.
    return UninstallRequest{json::required<bool>(value, "purge")};
}

json::Json UninstallRequest::encode() const {
    json::Json object = json::Json::object();
    object["purge"] = purge;
    return object;
}

}  // namespace vantry
