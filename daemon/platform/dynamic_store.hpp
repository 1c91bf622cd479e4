#pragma once

// The system's dynamic configuration store: named connections, keys listed by a
// regular expression, and each key's dictionary (held as JSON).
// Failures are reported as absent values, a null connection or a false result.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_coding.hpp"

namespace vantry {

class DynamicStoreConnection {
  public:
    virtual ~DynamicStoreConnection() = default;
    // Keys matching the pattern; absent when the store does not answer with a list.
    virtual std::optional<std::vector<std::string>> keys(std::string_view pattern) = 0;
    // The key's value; absent when there is no such key.
    virtual std::optional<json::Json> value(std::string_view key) = 0;
    // Replaces the key's value; false when the write failed.
    virtual bool setValue(std::string_view key, const json::Json& value) = 0;
};

class DynamicStore {
  public:
    virtual ~DynamicStore() = default;
    // Opens a connection under a client name; nullptr when that fails.
    virtual std::unique_ptr<DynamicStoreConnection> connect(std::string_view name) = 0;
};

// The store's key for the system's effective DNS settings, and its server list.
inline constexpr std::string_view globalDNSKey = "State:/Network/Global/DNS";
inline constexpr std::string_view serverAddressesKey = "ServerAddresses";

}  // namespace vantry
