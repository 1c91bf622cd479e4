#include "ctl/remote/remote_config.hpp"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "ctl/remote/private_file.hpp"
#include "ctl/remote/remote_topics.hpp"

namespace vantry::ctl {

namespace fs = std::filesystem;

BrokerAddress BrokerAddress::parse(std::string_view url) {
    BrokerAddress address;
    std::string_view rest = url;
    if (rest.starts_with("mqtts://")) {
        rest.remove_prefix(8);
    } else if (rest.starts_with("mqtt://")) {
        rest.remove_prefix(7);
        address.tls = false;
        address.port = 1883;
    } else if (rest.find("://") != std::string_view::npos) {
        throw std::runtime_error("the broker \"" + std::string(url) +
                                 "\" is not an mqtt:// or mqtts:// address");
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::optional<std::string_view> port;
    if (rest.starts_with('[')) {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) throw std::runtime_error("the broker's address lacks its \"]\"");
        address.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (rest.starts_with(':')) {
            port = rest.substr(1);
        } else if (!rest.empty()) {
            throw std::runtime_error("the broker's address has text after its \"]\"");
        }
    } else {
        const size_t colon = rest.find(':');
        address.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    if (address.host.empty() || address.host.find_first_of("/?#@ ") != std::string::npos) {
        throw std::runtime_error("the broker \"" + std::string(url) + "\" names no host");
    }
    if (port) {
        int number = 0;
        for (const char c : *port) {
            if (c < '0' || c > '9' || number > 65535) number = -1;
            if (number < 0) break;
            number = number * 10 + (c - '0');
        }
        if (port->empty() || number < 1 || number > 65535) {
            throw std::runtime_error("the broker's port \"" + std::string(*port) +
                                     "\" is not between 1 and 65535");
        }
        address.port = number;
    }
    return address;
}

std::string BrokerAddress::url() const {
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

fs::path RemoteConfig::directory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return fs::path(config) / "vantry";
    }
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".config/vantry";
    throw std::runtime_error("neither XDG_CONFIG_HOME nor HOME names a directory for remote.json");
}

RemoteConfig RemoteConfig::load(const fs::path& file) {
    std::string text;
    try {
        text = PrivateFile::read(file);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            throw std::runtime_error("this device has joined no group (no " + file.string() +
                                     "): run vantryctl remote join first");
        }
        throw;
    }
    try {
        return decode(json::parse(text));
    } catch (const json::DecodeError& error) {
        throw std::runtime_error(file.string() + " is not a remote configuration: " + error.what());
    }
}

void RemoteConfig::save(const fs::path& file) const { PrivateFile::write(file, json::encode(encode())); }

RemoteConfig RemoteConfig::decode(const json::Json& value) {
    json::requireObject(value);
    RemoteConfig config;
    config.broker = json::required<std::string>(value, "broker");
    config.group = json::required<std::string>(value, "group");
    config.device = json::required<std::string>(value, "device");
    if (!RemoteTopics::isValidName(config.group) || !RemoteTopics::isValidName(config.device)) {
        throw json::DecodeError(
            "group and device names may hold only letters, digits, \".\", \"_\" and \"-\"");
    }
    config.groupKeyFile = json::required<std::string>(value, "groupKeyFile");
    config.deviceKeyFile = json::required<std::string>(value, "deviceKeyFile");
    config.takenFile = json::required<std::string>(value, "takenFile");
    if (auto ca = json::optional<std::string>(value, "caFile")) config.caFile = *ca;
    config.username = json::optional<std::string>(value, "username");
    config.password = json::optional<std::string>(value, "password");
    if (auto cert = json::optional<std::string>(value, "certFile")) config.certFile = *cert;
    if (auto key = json::optional<std::string>(value, "keyFile")) config.keyFile = *key;
    return config;
}

json::Json RemoteConfig::encode() const {
    json::Json object = json::Json::object();
    object["broker"] = broker;
    object["group"] = group;
    object["device"] = device;
    object["groupKeyFile"] = groupKeyFile.string();
    object["deviceKeyFile"] = deviceKeyFile.string();
    object["takenFile"] = takenFile.string();
    if (caFile) object["caFile"] = caFile->string();
    if (username) object["username"] = *username;
    if (password) object["password"] = *password;
    if (certFile) object["certFile"] = certFile->string();
    if (keyFile) object["keyFile"] = keyFile->string();
    return object;
}

}  // namespace vantry::ctl
