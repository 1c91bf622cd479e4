/*
 * Turns a password record into a JSON object and back under the same three keys; decode does not
 * examine whether the base64 texts or the count are usable, which PasswordHasher::verify does.
 */
#include "core/password_record.hpp"

namespace vantry {

PasswordRecord PasswordRecord::decode(const json::Json& value) {
    json::requireObject(value);
    PasswordRecord record;
    record.saltBase64 = json::required<std::string>(value, "saltBase64");
    record.hashBase64 = json::required<std::string>(value, "hashBase64");
    record.iterations = json::required<int64_t>(value, "iterations");
    return record;
}

json::Json PasswordRecord::encode() const {
    json::Json object = json::Json::object();
    object["saltBase64"] = saltBase64;
    object["hashBase64"] = hashBase64;
    object["iterations"] = iterations;
    return object;
}

}  // namespace vantry
