#pragma once

// remote.json: how this user's devices reach their group — the broker, the group and this
// device's names, the key files and the broker login. Written by `vantryctl remote join`,
// read by the agent and the other remote subcommands, readable by its owner alone
// (PrivateFile): it may hold the broker password.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_coding.hpp"

namespace vantry::ctl {

// Where the broker listens: "mqtts://HOST[:PORT]" (TLS, port 8883 by default),
// "mqtt://HOST[:PORT]" (plain, 1883), or "HOST[:PORT]" for mqtts. An IPv6 address is
// written in brackets.
struct BrokerAddress {
    std::string host;
    int port = 8883;
    bool tls = true;

    // Throws std::runtime_error saying what is wrong.
    static BrokerAddress parse(std::string_view url);
    std::string url() const;
};

struct RemoteConfig {
    std::string broker;  // as BrokerAddress::parse reads it
    std::string group;
    std::string device;
    std::filesystem::path groupKeyFile;
    std::filesystem::path deviceKeyFile;
    std::filesystem::path takenFile;  // the ReplayWindow's file
    // The certificate authorities to trust for the broker; absent: the system's.
    std::optional<std::filesystem::path> caFile;
    std::optional<std::string> username;
    std::optional<std::string> password;
    // A client certificate and its key (the key file readable by its owner alone).
    std::optional<std::filesystem::path> certFile;
    std::optional<std::filesystem::path> keyFile;

    // "$XDG_CONFIG_HOME/vantry" or "$HOME/.config/vantry"; std::runtime_error when neither is set.
    static std::filesystem::path directory();
    static std::filesystem::path file() { return directory() / "remote.json"; }

    // Throws std::runtime_error when the file is missing ("not joined"), not private or not
    // such a record.
    static RemoteConfig load(const std::filesystem::path& file);
    void save(const std::filesystem::path& file) const;

    static RemoteConfig decode(const json::Json& value);
    json::Json encode() const;
    bool operator==(const RemoteConfig&) const = default;
};

}  // namespace vantry::ctl
