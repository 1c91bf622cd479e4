#include "ctl/remote/remote_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

TEST(RemoteConfigTest, BrokerAddresses) {
    struct Case {
        std::string url;
        std::string host;  // empty: refused
        int port;
        bool tls;
    };
    const Case cases[] = {
        {"mqtts://broker.example", "broker.example", 8883, true},
        {"mqtts://broker.example:9883/", "broker.example", 9883, true},
        {"mqtt://10.0.0.5", "10.0.0.5", 1883, false},
        {"broker.example:1884", "broker.example", 1884, true},
        {"mqtts://[2001:db8::1]:8884", "2001:db8::1", 8884, true},
        {"mqtt://[::1]", "::1", 1883, false},
        {"https://broker.example", "", 0, false},
        {"mqtts://", "", 0, false},
        {"mqtts://broker.example:", "", 0, false},
        {"mqtts://broker.example:0", "", 0, false},
        {"mqtts://broker.example:65536", "", 0, false},
        {"mqtts://broker.example:88a", "", 0, false},
        {"mqtts://user@broker.example", "", 0, false},
        {"mqtts://[::1", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.host.empty()) {
            EXPECT_THROW(BrokerAddress::parse(c.url), std::runtime_error);
            continue;
        }
        const BrokerAddress address = BrokerAddress::parse(c.url);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.tls, c.tls);
        const BrokerAddress again = BrokerAddress::parse(address.url());
        EXPECT_EQ(std::tie(again.host, again.port, again.tls),
                  std::tie(address.host, address.port, address.tls));
    }
}

TEST(RemoteConfigTest, KeptPrivateAndReadBack) {
    testing::TempRoot root;
    const auto file = root.path() / "home/.config/vantry/remote.json";
    EXPECT_THROW(
        {
            try {
                RemoteConfig::load(file);
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find("run vantryctl remote join first"),
                          std::string::npos);
                throw;
            }
        },
        std::runtime_error);
    RemoteConfig config{"mqtts://broker.example:8883",
                        "home",
                        "laptop",
                        "/k/group.key",
                        "/k/device.key",
                        "/k/taken.json",
                        "/k/ca.pem",
                        "me",
                        "broker secret",
                        std::nullopt,
                        std::nullopt};
    config.save(file);
    EXPECT_EQ(testing::modeOf(file), 0600u);
    EXPECT_EQ(RemoteConfig::load(file), config);
    ::chmod(file.c_str(), 0644);
    EXPECT_THROW(RemoteConfig::load(file), std::runtime_error);
    ::chmod(file.c_str(), 0600);
    json::Json bad = config.encode();
    bad["device"] = "lap/top";
    EXPECT_THROW(RemoteConfig::decode(bad), json::DecodeError);
}

}  // namespace
}  // namespace vantry::ctl
