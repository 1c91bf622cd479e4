/*
 * Points the catch-all DNS entries of VPN services in the dynamic store at the local forwarder and
 * remembers the servers they had. `reconcile` compares the store with `_captured`, rewrites and
 * releases, then saves the map; `upstreams` hands the remembered servers out, and `restoreAll`
 * writes them back and retires the object, after which `reconcile` does nothing. `_lock` guards
 * the map and the retired flag, and is let go before the file is written. `statusLine` needs no
 * instance: it reads the store and the saved file.
 */
#include "daemon/enforcement/dns_interceptor.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/joined.hpp"
#include "daemon/base/log.hpp"
#include "daemon/dns/loopback_server.hpp"

namespace vantry {
namespace {

constexpr std::string_view storeName = "vantryd";
constexpr std::string_view statusStoreName = "vantryd-status";
constexpr std::string_view serviceDNSPattern = "State:/Network/Service/.*/DNS";
constexpr std::string_view matchDomainsKey = "SupplementalMatchDomains";
constexpr std::string_view interfaceNameKey = "InterfaceName";
constexpr std::string_view forwarderAddress = "127.0.0.1";
constexpr std::string_view upstreamFileName = "dns-upstream.json";

// Null for a value that is not an object as well as for a missing key, so callers need not check
// the shape first. The result points into `object` and must not outlive it.
const json::Json* member(const json::Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

// The member as a list of texts; absent when missing or not a list of texts only.
std::optional<std::vector<std::string>> textList(const json::Json& object, std::string_view key) {
    const json::Json* value = member(object, key);
    if (value == nullptr || !value->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const json::Json& item : *value) {
        // One item of another type rejects the whole list, so that servers are never captured from
        // part of one.
        if (!item.is_string()) return std::nullopt;
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

std::optional<std::string> interfaceOf(const json::Json& entry) {
    const json::Json* value = member(entry, interfaceNameKey);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A list that is missing or holds anything but texts claims nothing, so such an entry is not taken
// for a catch-all.
bool claimsEveryDomain(const json::Json& entry) {
    const auto domains = textList(entry, matchDomainsKey);
    return domains && std::find(domains->begin(), domains->end(), "") != domains->end();
}

// A service entry that sends every lookup to its own servers.
bool isCatchAllResolver(const json::Json& entry) {
    if (!entry.is_object() || entry.empty() || !claimsEveryDomain(entry)) return false;
    const auto servers = textList(entry, serverAddressesKey);
    // Without servers there would be no upstream to remember, so the entry does not count.
    return servers && !servers->empty();
}

bool pointsAtForwarder(const std::vector<std::string>& servers) {
    return servers.size() == 1 && servers.front() == forwarderAddress;
}

bool pointsAtForwarder(const json::Json& entry) {
    const auto servers = textList(entry, serverAddressesKey);
    return servers && pointsAtForwarder(*servers);
}

// The service DNS keys, sorted; absent when the store does not answer with a list.
std::optional<std::vector<std::string>> serviceKeys(DynamicStoreConnection& connection) {
    std::optional<std::vector<std::string>> keys = connection.keys(serviceDNSPattern);
    // `listedAsGone` searches this list by halves and needs it sorted.
    if (keys) std::sort(keys->begin(), keys->end());
    return keys;
}

// Whether the store positively shows the key gone: a listing that answered without it.
bool listedAsGone(DynamicStoreConnection& connection, const std::string& key) {
    const auto keys = serviceKeys(connection);
    // A listing that was not answered gives false, so `restoreAll` keeps the capture on record.
    return keys && !std::binary_search(keys->begin(), keys->end(), key);
}

// Works on a copy of the whole entry, so that its other members, such as the match domains and the
// interface, go back to the store unchanged.
json::Json withServers(json::Json entry, const std::vector<std::string>& servers) {
    entry[std::string(serverAddressesKey)] = servers;
    return entry;
}

}  // namespace

// A missing `servers` is an error, while an empty list has a meaning: a resolver whose upstream is
// unknown.
CapturedResolver CapturedResolver::decode(const json::Json& value) {
    json::requireObject(value);
    const json::Json* servers = json::field(value, "servers");
    if (servers == nullptr) throw json::DecodeError("missing key servers");
    return {json::asList<std::string>(*servers), json::optional<std::string>(value, "interfaceName")};
}

json::Json CapturedResolver::encode() const {
    json::Json object = json::Json::object();
    object["servers"] = servers;
    if (interfaceName) object["interfaceName"] = *interfaceName;
    return object;
}

// The captures saved by an earlier run are loaded before the first pass, so a resolver still
// pointing at the forwarder keeps its real upstream across a restart.
DNSInterceptor::DNSInterceptor(DynamicStore& dynamicStore, const VantryPaths& paths)
    : _paths(paths), _store(dynamicStore.connect(storeName)), _captured(loadCaptured(paths)) {}

DNSInterceptor::CapturedMap DNSInterceptor::loadCaptured(const VantryPaths& paths) {
    try {
        const json::Json document = json::parseFile(paths.dnsUpstreamFile());
        json::requireObject(document);
        CapturedMap map;
        for (const auto& [key, value] : document.items()) map.emplace(key, CapturedResolver::decode(value));
        return map;
    } catch (const std::exception&) {
        // A missing file and a broken one both count as nothing captured; a resolver then found
        // pointing at the forwarder is recorded with its upstream unknown.
        return {};
    }
}

DNSInterceptor::CapturedMap DNSInterceptor::capturedResolvers() const {
    std::lock_guard guard(_lock);
    return _captured;
}

// Gives the start of the piece before the last, for log lines:
// `State:/Network/Service/1A2B3C4D-5E6F/DNS` becomes `1A2B3C4D`. A key with fewer than two pieces
// comes back whole.
std::string DNSInterceptor::shortName(std::string_view key) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= key.size()) {
        // After the last slash `find` gives `npos`, which `min` turns into the key's length, so
        // the final piece is taken and the loop ends. Empty pieces are skipped by the test below.
        const size_t slash = std::min(key.find('/', start), key.size());
        if (slash > start) pieces.push_back(key.substr(start, slash - start));
        start = slash + 1;
    }
    if (pieces.size() < 2) return std::string(key);
    const std::string_view identifier = pieces[pieces.size() - 2];
    // Eight characters, not bytes: never cut a multi-byte character in half.
    size_t end = 0;
    for (int characters = 0; characters < 8 && end < identifier.size(); ++characters) {
        // Takes the first byte of a character; the loop after it adds the continuation bytes,
        // those of the form 10xxxxxx.
        ++end;
        while (end < identifier.size() && (static_cast<unsigned char>(identifier[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(identifier.substr(0, end));
}

// True only when the captures changed; a pass that is retired, has no store or gets no listing
// gives false. Log lines and a copy of the map are gathered under the lock and written after it,
// so that readers of the map do not wait for the disk.
bool DNSInterceptor::reconcile() {
    std::vector<std::string> lines;
    std::optional<CapturedMap> changedMap;
    {
        std::lock_guard guard(_lock);
        if (_retired || !_store) return false;

        // A failed listing or read says nothing about a resolver: its capture stays, or
        // the VPN's servers would be forgotten while the system still asks the forwarder.
        // Only a key missing from an answered listing, or an entry read back that is no
        // longer a catch-all resolver, releases it.
        const std::optional<std::vector<std::string>> keys = serviceKeys(*_store);
        if (!keys) return false;

        // The keys whose captures outlive this pass. An entry that is no longer a catch-all is
        // left out, and the last loop releases what is not in here.
        std::vector<std::string> kept;
        bool changed = false;
        for (const std::string& key : *keys) {
            const std::optional<json::Json> entry = _store->value(key);
            if (!entry) {
                kept.push_back(key);
                continue;
            }
            if (!isCatchAllResolver(*entry)) continue;
            kept.push_back(key);
            const std::vector<std::string> servers = *textList(*entry, serverAddressesKey);
            const std::optional<std::string> interfaceName = interfaceOf(*entry);

            if (pointsAtForwarder(servers)) {
                // The entry shows an earlier redirection, and the map already has its record.
                // Capturing it again would replace the real servers with 127.0.0.1.
                if (_captured.count(key) != 0) continue;
                lines.push_back(
                    "WARNING: VPN resolver " + shortName(key) +
                    " already points at the local forwarder but its upstream is unknown \u2014 reconnect the "
                    "VPN");
                // Recorded without servers so that the warning is given once and not on every
                // pass; `upstreams` gives nothing for it and `restoreAll` skips it.
                _captured[key] = CapturedResolver{{}, interfaceName};
                changed = true;
                continue;
            }

            // The servers are recorded only once the store took the rewrite; after a failure the
            // next pass tries again. A VPN that later writes new servers into its entry comes
            // through here too, and they replace the remembered ones.
            if (_store->setValue(key, withServers(*entry, {std::string(forwarderAddress)}))) {
                _captured[key] = CapturedResolver{servers, interfaceName};
                lines.push_back("VPN resolver " + shortName(key) + " on " + interfaceName.value_or("?") +
                                " redirected through Vantry (upstream " + joined(servers, ", ") + ")");
                changed = true;
            } else {
                lines.push_back("ERROR: could not rewrite VPN resolver " + shortName(key) +
                                " \u2014 hosts block may be bypassed");
            }
        }

        for (auto it = _captured.begin(); it != _captured.end();) {
            if (std::find(kept.begin(), kept.end(), it->first) != kept.end()) {
                ++it;
                continue;
            }
            lines.push_back("VPN resolver " + shortName(it->first) + " gone \u2014 interception released");
            it = _captured.erase(it);
            changed = true;
        }

        if (changed) changedMap = _captured;
    }
    for (const std::string& line : lines) log(line);
    if (changedMap) persist(*changedMap);
    return changedMap.has_value();
}

// Two resolvers with two servers and one server give three upstreams, each bound to its resolver's
// interface. A resolver captured without servers gives none.
std::vector<DNSUpstream> DNSInterceptor::upstreams() const {
    std::lock_guard guard(_lock);
    std::vector<DNSUpstream> result;
    for (const auto& [key, resolver] : _captured) {
        for (const std::string& server : resolver.servers) result.push_back({server, resolver.interfaceName});
    }
    return result;
}

std::vector<DNSUpstream> DNSInterceptor::systemUpstreams() const {
    if (!_store) return {};
    const std::optional<json::Json> entry = _store->value(globalDNSKey);
    // No store, no entry and no usable server list all give an empty result, which the caller
    // cannot tell apart.
    if (!entry) return {};
    const auto servers = textList(*entry, serverAddressesKey);
    if (!servers) return {};
    std::vector<DNSUpstream> result;
    for (const std::string& server : *servers) {
        // A loopback server may be the forwarder itself, and passing lookups to it would send them
        // round in a circle.
        if (isLoopbackServer(server)) continue;
        result.push_back({server, std::nullopt});
    }
    return result;
}

std::vector<std::string> DNSInterceptor::restoreAll() {
    std::unique_lock guard(_lock);
    // Set under the lock before anything is written back, so that no later `reconcile` redirects a
    // resolver restored here.
    _retired = true;
    std::vector<std::string> restored;
    // A resolver that still points at the forwarder but could not be written back,
    // or whose entry could not be read, stays on record: dropping it would lose the
    // only copy of the VPN's servers while the system keeps asking a forwarder that
    // is about to stop.
    CapturedMap unrestored;
    for (const auto& [key, resolver] : _captured) {
        if (resolver.servers.empty()) continue;
        if (!_store) {
            unrestored.emplace(key, resolver);
            continue;
        }
        const std::optional<json::Json> entry = _store->value(key);
        if (!entry) {
            // An entry that cannot be read may be gone or only unreadable for now; the listing
            // decides between the two.
            if (!listedAsGone(*_store, key)) unrestored.emplace(key, resolver);
            continue;
        }
        if (!entry->is_object() || !pointsAtForwarder(*entry)) continue;  // changed by the VPN
        // The entry just read is written back with its servers replaced, so what the VPN changed
        // in its other members meanwhile is kept.
        if (_store->setValue(key, withServers(*entry, resolver.servers))) {
            restored.push_back(joined(resolver.servers, ", "));
        } else {
            unrestored.emplace(key, resolver);
        }
    }
    // From here the map holds only what could not be restored. The same goes to the file, where
    // the next start finds it.
    _captured = unrestored;
    guard.unlock();
    persist(unrestored);
    return restored;
}

void DNSInterceptor::persist(const CapturedMap& captured) const {
    const auto file = _paths.dnsUpstreamFile();
    // Having no captures is stored as having no file, which `loadCaptured` reads back as an empty
    // map.
    if (captured.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    try {
        json::Json document = json::Json::object();
        for (const auto& [key, resolver] : captured) document[key] = resolver.encode();
        FileAttributes attributes;
        attributes.mode = 0644;
        writeFileAtomically(file, json::encode(document), attributes);
    } catch (const std::system_error& error) {
        log("ERROR writing " + std::string(upstreamFileName) + ": " + error.code().message());
    } catch (const std::exception& error) {
        log("ERROR writing " + std::string(upstreamFileName) + ": " + error.what());
    }
}

// Connects under a store name of its own and takes the upstreams from the saved file, so it shows
// what was last written there. It changes nothing in the store.
std::string DNSInterceptor::statusLine(DynamicStore& dynamicStore, const VantryPaths& paths) {
    const std::unique_ptr<DynamicStoreConnection> connection = dynamicStore.connect(statusStoreName);
    if (!connection) return "unavailable";
    const CapturedMap knownResolvers = loadCaptured(paths);

    std::vector<std::string> lines;
    for (const std::string& key : serviceKeys(*connection).value_or(std::vector<std::string>{})) {
        const std::optional<json::Json> entry = connection->value(key);
        if (!entry || !entry->is_object() || !claimsEveryDomain(*entry)) continue;
        const auto servers = textList(*entry, serverAddressesKey);
        if (!servers) continue;
        const std::string interfaceName = interfaceOf(*entry).value_or("?");
        if (pointsAtForwarder(*servers)) {
            const auto known = knownResolvers.find(key);
            // A resolver without a saved capture and one captured without servers both show as
            // having an unknown upstream.
            const bool upstreamKnown = known != knownResolvers.end() && !known->second.servers.empty();
            lines.push_back("intercepting VPN resolver on " + interfaceName + " \u2192 " +
                            (upstreamKnown ? joined(known->second.servers, ", ") : "unknown upstream"));
        } else {
            lines.push_back("VPN resolver on " + interfaceName + " (" + joined(*servers, ", ") +
                            ") NOT intercepted");
        }
    }
    if (lines.empty()) return "no catch-all VPN resolver active (hosts file applies directly)";
    return joined(lines, "; ");
}

}  // namespace vantry
