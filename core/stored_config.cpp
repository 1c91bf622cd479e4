#include "core/stored_config.hpp"

#include <unordered_set>

#include "core/command_sanitizing.hpp"
#include "core/display_text.hpp"
#include "core/hosts_file.hpp"
#include "core/protected_apps.hpp"
#include "core/unicode_text.hpp"

namespace vantry {

namespace {}  // namespace

StoredConfig StoredConfig::empty() {
    StoredConfig config;
    config.version = 2;
    return config;
}

StoredConfig StoredConfig::publicCopy() const {
    StoredConfig copy = *this;
    copy.password.reset();
    copy.passwordConfigured = isConfigured();
    return copy;
}

std::string StoredConfig::focusDisplayName() const { return displayText(focusName, "Focus time"); }

StoredConfig StoredConfig::adding(const std::vector<std::string>& sites, const std::vector<BlockedApp>& apps,
                                  const AddressRefusal& refusedAddress) const {
    StoredConfig result = *this;
    std::unordered_set<std::string> seenSites(blocklist.begin(), blocklist.end());
    for (const std::string& site : sites) {
        std::optional<std::string> domain = HostsFile::normalizeDomain(site);
        if (!domain) reportIfAddress(site, refusedAddress);
        if (!domain || !seenSites.insert(*domain).second) continue;
        result.blocklist.push_back(std::move(*domain));
    }
    std::unordered_set<std::string> seenApps;
    for (const BlockedApp& app : appBlocklist) seenApps.insert(applicationKey(app.bundlePath, app.name));
    for (const BlockedApp& app : apps) {
        const std::string name = trimmingSpacesAndTabs(app.name);
        if (name.empty()) continue;
        if (ProtectedApps::isProtected(name, app.bundlePath)) continue;
        if (!seenApps.insert(applicationKey(app.bundlePath, name)).second) continue;
        BlockedApp added = app;
        added.name = std::string(prefixCharacters(name, longestAddedAppName));
        result.appBlocklist.push_back(std::move(added));
    }
    return result;
}

StoredConfig StoredConfig::load(const std::filesystem::path& file) { return decode(json::parseFile(file)); }

StoredConfig StoredConfig::loadWithoutBlocklist(const std::filesystem::path& file) {
    return decode(json::parseLeavingOutStrings(readFile(file), "blocklist"));
}

void StoredConfig::write(const std::filesystem::path& file) const {
    FileAttributes attributes;
    attributes.mode = password ? 0600 : 0644;
    write(file, attributes);
}

void StoredConfig::write(const std::filesystem::path& file, const FileAttributes& attributes) const {
    writeFileAtomically(file, json::encode(encode()), attributes);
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
    return config;
}

json::Json StoredConfig::encode() const {
    json::Json object = json::Json::object();
    object["version"] = version;
    if (password) object["password"] = password->encode();
    object["passwordConfigured"] = passwordConfigured;
    object["blocklist"] = blocklist;
    object["breaks"] = json::encodedList(breaks);
    object["autoAddWWW"] = autoAddWWW;
    if (focusName) object["focusName"] = *focusName;
    object["appBlocklist"] = json::encodedList(appBlocklist);
    object["rules"] = json::encodedList(rules);
    if (!notifications) object["notifications"] = false;
    if (!lockBrowserDNS) object["lockBrowserDNS"] = false;
    if (!allowances.empty()) object["allowances"] = json::encodedList(allowances);
    if (!allowlist.empty()) object["allowlist"] = allowlist;
    return object;
}

}  // namespace vantry
