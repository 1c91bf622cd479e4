/*
 * Converts the release record to and from JSON under the same keys in both directions; absent
 * notes leave their key out instead of being written as null.
 */
#include "core/app/update_feed.hpp"

namespace vantry {

UpdateFeed UpdateFeed::decode(const json::Json& value) {
    UpdateFeed feed;
    feed.version = json::required<std::string>(value, "version");
    feed.url = json::required<std::string>(value, "url");
    feed.notes = json::optional<std::string>(value, "notes");
    return feed;
}

json::Json UpdateFeed::encode() const {
    json::Json object = json::Json::object();
    object["version"] = version;
    object["url"] = url;
    if (notes) object["notes"] = *notes;
    return object;
}

}  // namespace vantry
