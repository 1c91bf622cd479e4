#include "core/encrypted_dns_endpoints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/dns_canaries.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

std::vector<std::string> texts(const std::vector<IPAddress>& addresses) {
    std::vector<std::string> result;
    for (const IPAddress& address : addresses) result.push_back(address.text());
    return result;
}

TEST(EncryptedDNSEndpointsTest, ReadsNamesAndAddressesAndPointsAtWhatItCannotUse) {
    const EncryptedDNSEndpoints endpoints = EncryptedDNSEndpoints::parse(
        "# well-known services\n"
        "\n"
        "dns.example   DoH.Example.NET  # two on a line, any letter case\n"
        "\t192.0.2.1\r\n"
        "https://resolver.example/dns-query\n"
        "2001:db8::53 192.0.2.1\n"
        "127.0.0.1\n"                  // line 7: a loopback address is no resolver to refuse
        "not a name!\n"                // line 8
        "dns.example :: ok.example\n"  // line 9: nor is the unspecified address
        "#192.0.2.99\n"
        "last.example");
    EXPECT_EQ(endpoints.names, (std::vector<std::string>{"dns.example", "doh.example.net", "last.example",
                                                         "ok.example", "resolver.example"}));
    EXPECT_EQ(texts(endpoints.addresses), (std::vector<std::string>{"192.0.2.1", "2001:db8::53"}));
    EXPECT_EQ(endpoints.rejectedLines, (std::vector<size_t>{7, 8, 9}));
    EXPECT_FALSE(endpoints.unreadable.has_value());
}

TEST(EncryptedDNSEndpointsTest, BypassNamesAreTheCanariesAndTheListedNames) {
    const EncryptedDNSEndpoints endpoints =
        EncryptedDNSEndpoints::parse("dns.example\nuse-application-dns.net\n");
    const std::vector<std::string> names = endpoints.bypassNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(names.size(), dnsCanaryNames.size() + 1);
    for (std::string_view canary : dnsCanaryNames) {
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string(canary))) << canary;
    }
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string("_dns.resolver.arpa")));
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string("dns.example")));
}

TEST(EncryptedDNSEndpointsTest, AMissingFileSaysWhy) {
    testing::TempRoot root;
    const EncryptedDNSEndpoints missing =
        EncryptedDNSEndpoints::read(root.paths().encryptedDNSEndpointsFile());
    ASSERT_TRUE(missing.unreadable.has_value());
    EXPECT_EQ(*missing.unreadable, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(missing.names.empty());
    EXPECT_EQ(missing.bypassNames().size(), dnsCanaryNames.size());

    root.write(root.paths().encryptedDNSEndpointsFile(), "dns.example\n");
    EXPECT_EQ(EncryptedDNSEndpoints::read(root.paths().encryptedDNSEndpointsFile()).names,
              std::vector<std::string>{"dns.example"});
}

}  // namespace
}  // namespace vantry
