/*
 * Answers key queries for the global DNS entry straight from resolver files. A connection copies
 * both paths and caches nothing, so each lookup reads the files again and sees edits made since.
 * Listing keys goes through the value lookup, so the key is listed only while its value can be
 * built. Writes are refused.
 */
#include "daemon/platform/linux/resolv_conf_store.hpp"

#include <regex>

#include "core/atomic_file.hpp"
#include "daemon/platform/resolv_conf.hpp"

namespace vantry {

namespace {

class ResolvConfConnection final : public DynamicStoreConnection {
  public:
    ResolvConfConnection(std::filesystem::path resolvConf, std::filesystem::path resolvedUplinks)
        : _resolvConf(std::move(resolvConf)), _resolvedUplinks(std::move(resolvedUplinks)) {}

    std::optional<std::vector<std::string>> keys(std::string_view pattern) override {
        std::vector<std::string> result;
        try {
            // The pattern must match the whole key, not a part of it.
            if (std::regex_match(std::string(globalDNSKey), std::regex(std::string(pattern)))) {
                if (value(globalDNSKey)) result.emplace_back(globalDNSKey);
            }
        } catch (const std::regex_error&) {
            // An absent result means a malformed pattern; a valid pattern that matches nothing
            // gives an empty list.
            return std::nullopt;
        }
        return result;
    }

    std::optional<json::Json> value(std::string_view key) override {
        if (key != globalDNSKey) return std::nullopt;
        try {
            json::Json entry = json::Json::object();
            std::vector<std::string> servers = parseResolvConfNameservers(readFile(_resolvConf));
            if (onlyResolvedStub(servers)) {
                try {
                    // Only a failed read keeps the stub: a readable uplink file without
                    // nameservers leaves the list empty.
                    servers = parseResolvConfNameservers(readFile(_resolvedUplinks));
                } catch (const std::system_error&) {
                    // Without the uplink file the stub stays the only server.
                }
            }
            entry[std::string(serverAddressesKey)] = std::move(servers);
            return entry;
        } catch (const std::system_error&) {
            // An unreadable resolv.conf yields no entry, which differs from an entry with an empty
            // server list.
            return std::nullopt;
        }
    }

    bool setValue(std::string_view, const json::Json&) override { return false; }

  private:
    std::filesystem::path _resolvConf;
    std::filesystem::path _resolvedUplinks;
};

}  // namespace

std::unique_ptr<DynamicStoreConnection> ResolvConfStore::connect(std::string_view) {
    return std::make_unique<ResolvConfConnection>(_resolvConf, _resolvedUplinks);
}

}  // namespace vantry
