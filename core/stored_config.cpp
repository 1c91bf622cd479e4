#include "core/stored_config.hpp"

#include "core/display_text.hpp"

namespace vantry {

StoredConfig StoredConfig::empty() {
    StoredConfig config;
    config.version = 2;
    return config;
}

StoredConfig StoredConfig::publicCopy() const {
    StoredConfig copy = *this;
    copy.password.reset();
    // Asked of this object, not of the copy, whose record is already gone. A record with the flag
    // still false therefore gives a public copy with the flag true.
    copy.passwordConfigured = isConfigured();
    return copy;
}

std::string StoredConfig::text() const { return json::encode(encodedWithoutLists(), lists()); }

std::string StoredConfig::publicText() const {
    json::Json encoded = encodedWithoutLists();
    encoded.erase("password");
    encoded["passwordConfigured"] = isConfigured();
    return json::encode(encoded, lists());
}

std::vector<json::StringList> StoredConfig::lists() const {
    std::vector<json::StringList> named{{"blocklist", &blocklist}};
    if (!allowlist.empty()) named.push_back({"allowlist", &allowlist});
    return named;
}

std::string StoredConfig::focusDisplayName() const { return displayText(focusName, "Focus time"); }

StoredConfig StoredConfig::load(const std::filesystem::path& file) {
    std::vector<std::string> blocklist;
    std::vector<std::string> allowlist;
    const json::StringListInto lists[] = {{"blocklist", &blocklist}, {"allowlist", &allowlist}};
    StoredConfig config = decode(json::parse(readFile(file), lists));
    // Read name by name, the lists grew with room to spare; they are kept for long.
    blocklist.shrink_to_fit();
    allowlist.shrink_to_fit();
    config.blocklist = std::move(blocklist);
    config.allowlist = std::move(allowlist);
    return config;
}

StoredConfig StoredConfig::loadWithoutBlocklist(const std::filesystem::path& file) {
    return decode(json::parseLeavingOutStrings(readFile(file), "blocklist"));
}

void StoredConfig::write(const std::filesystem::path& file) const {
    FileAttributes attributes;
    // The mode follows the content: with the record inside, only the owner may read the file,
    // while a public copy is readable by everyone.
    attributes.mode = password ? 0600 : 0644;
    write(file, attributes);
}

void StoredConfig::write(const std::filesystem::path& file, const FileAttributes& attributes) const {
    writeFileAtomically(file, text(), attributes);
}

StoredConfig StoredConfig::decode(const json::Json& value) {
    json::requireObject(value);
    StoredConfig config;
    config.version = json::optional<int64_t>(value, "version").value_or(1);
    if (const json::Json* password = json::field(value, "password")) {
        config.password = PasswordRecord::decode(*password);
    }
    config.passwordConfigured = json::optional<bool>(value, "passwordConfigured").value_or(false);
    if (const json::Json* list = json::field(value, "blocklist"))
        config.blocklist = json::asList<std::string>(*list);
    if (const json::Json* list = json::field(value, "breaks"))
        config.breaks = json::asList(*list, BreakWindow::decode);
    config.autoAddWWW = json::optional<bool>(value, "autoAddWWW").value_or(true);
    config.focusName = json::optional<std::string>(value, "focusName");
    if (const json::Json* list = json::field(value, "appBlocklist")) {
        config.appBlocklist = json::asList(*list, BlockedApp::decode);
    }
    if (const json::Json* list = json::field(value, "rules"))
        config.rules = json::asList(*list, BlockRule::decode);
    config.notifications = json::optional<bool>(value, "notifications").value_or(true);
    config.lockBrowserDNS = json::optional<bool>(value, "lockBrowserDNS").value_or(true);
    if (const json::Json* list = json::field(value, "allowances"))
        config.allowances = json::asList(*list, Allowance::decode);
    if (const json::Json* list = json::field(value, "allowlist"))
        config.allowlist = json::asList<std::string>(*list);
    if (const json::Json* lock = json::field(value, "commitment"))
        config.commitment = CommitmentLock::decode(*lock);
    return config;
}

json::Json StoredConfig::encode() const {
    json::Json object = encodedWithoutLists();
    for (const json::StringList& list : lists()) object[std::string(list.key)] = *list.strings;
    return object;
}

json::Json StoredConfig::encodedWithoutLists() const {
    json::Json object = json::Json::object();
    object["version"] = version;
    if (password) object["password"] = password->encode();
    object["passwordConfigured"] = passwordConfigured;
    object["breaks"] = json::encodedList(breaks);
    object["autoAddWWW"] = autoAddWWW;
    if (focusName) object["focusName"] = *focusName;
    object["appBlocklist"] = json::encodedList(appBlocklist);
    object["rules"] = json::encodedList(rules);
    if (!notifications) object["notifications"] = false;
    if (!lockBrowserDNS) object["lockBrowserDNS"] = false;
    if (!allowances.empty()) object["allowances"] = json::encodedList(allowances);
    if (!commitment.empty()) object["commitment"] = commitment.encode();
    return object;
}

}  // namespace vantry
