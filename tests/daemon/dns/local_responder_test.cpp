#include "daemon/dns/local_responder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dns_canaries.hpp"
#include "support/dns_wire.hpp"
#include "support/fake_platform.hpp"

namespace vantry {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::answerCount;
using testing::dnsQuery;
using testing::FakeClock;
using testing::rcodeOf;

constexpr int nameError = 3;

struct Answered {
    LocalResponder::Outcome outcome;
    Bytes reply;
};

Answered answer(LocalResponder& responder, const Bytes& query) {
    DNSQuestion question;
    Answered result;
    result.outcome = LocalResponder::answer(query, responder.snapshot(), question, result.reply);
    return result;
}

TEST(LocalResponderTest, CanaryNamesGetNoSuchDomainWhileAnythingIsBlocked) {
    struct Case {
        std::string name;
        uint16_t type;
        bool canary;
    };
    const std::vector<Case> cases = {
        {"use-application-dns.net", 1, true},
        {"use-application-dns.net", 28, true},
        {"USE-Application-DNS.net", 65, true},  // HTTPS: every type, any letter case
        {"mask.icloud.com", 16, true},
        {"mask-h2.icloud.com", 255, true},
        {"relay.mask.icloud.com", 1, true},  // a sub-domain of a canary
        {"icloud.com", 1, false},
        {"xmask.icloud.com", 1, false},
        {"application-dns.net", 1, false},
        {"use-application-dns.net.example", 1, false},
    };
    FakeClock clock;
    LocalResponder responder(clock);
    // No upstream is set: a name that is not answered here gets a server failure.
    responder.setBlockedNames(
        std::make_shared<const DomainIndex>(std::vector<std::string>{"example.com", "icloud.com"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " type " + std::to_string(c.type));
        const Bytes query = dnsQuery(c.name, c.type, 0x5150);
        const Answered result = answer(responder, query);
        ASSERT_TRUE(result.outcome.answered);
        if (!c.canary) {
            // icloud.com is blocked itself: the canary rule must not swallow its other names.
            EXPECT_NE(rcodeOf(result.reply), nameError);
            continue;
        }
        EXPECT_EQ(result.outcome.blockedDomain, nullptr);
        EXPECT_EQ(rcodeOf(result.reply), nameError);
        EXPECT_EQ(answerCount(result.reply), 0);
        ASSERT_EQ(result.reply.size(), query.size());  // header and the question, nothing more
        EXPECT_EQ(result.reply[0], 0x51);
        EXPECT_EQ(result.reply[1], 0x50);
        EXPECT_EQ(result.reply[2], 0x81);  // a response; opcode 0 and RD kept from the query
        EXPECT_EQ(result.reply[3], 0x83);  // RA, NXDOMAIN
        EXPECT_EQ(Bytes(result.reply.begin() + 4, result.reply.end()), Bytes(query.begin() + 4, query.end()))
            << "counts (1 question, no records) and the question echoed as sent";
    }
}

TEST(LocalResponderTest, CanaryNamesAreForwardedWhileNothingIsBlocked) {
    FakeClock clock;
    LocalResponder responder(clock);
    responder.setUpstreams({{"192.0.2.53", std::nullopt}});
    for (std::string_view canary : dnsCanaryNames) {
        SCOPED_TRACE(std::string(canary));
        const Answered result = answer(responder, dnsQuery(std::string(canary), 1));
        EXPECT_FALSE(result.outcome.answered);
        EXPECT_TRUE(result.reply.empty());
    }
    responder.setBlockedNames(std::make_shared<const DomainIndex>(std::vector<std::string>{"example.com"}));
    for (std::string_view canary : dnsCanaryNames) {
        SCOPED_TRACE(std::string(canary));
        const Answered result = answer(responder, dnsQuery(std::string(canary), 1));
        EXPECT_TRUE(result.outcome.answered);
        EXPECT_EQ(rcodeOf(result.reply), nameError);
    }
}

// The bypass names the daemon hands over (the canaries and the encrypted-DNS services) replace the
// canaries alone: each, with its sub-domains and for every type, gets "no such domain" while
// anything is blocked, and is never counted as a blocked site.
TEST(LocalResponderTest, BypassNamesGetNoSuchDomainWhileAnythingIsBlocked) {
    FakeClock clock;
    LocalResponder responder(clock);
    responder.setUpstreams({{"192.0.2.53", std::nullopt}});
    responder.setBypassNames(std::make_shared<const DomainIndex>(
        std::vector<std::string>{"_dns.resolver.arpa", "dns.example", "use-application-dns.net"}));
    const std::vector<std::pair<std::string, uint16_t>> bypassing = {{"dns.example", 1},
                                                                     {"chrome.dns.example", 65},
                                                                     {"_dns.resolver.arpa", 64},
                                                                     {"use-application-dns.net", 28}};
    for (const auto& [name, type] : bypassing) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(answer(responder, dnsQuery(name, type)).outcome.answered);
    }
    responder.setBlockedNames(std::make_shared<const DomainIndex>(std::vector<std::string>{"example.com"}));
    for (const auto& [name, type] : bypassing) {
        SCOPED_TRACE(name);
        const Answered result = answer(responder, dnsQuery(name, type));
        EXPECT_TRUE(result.outcome.answered);
        EXPECT_EQ(result.outcome.blockedDomain, nullptr);
        EXPECT_EQ(rcodeOf(result.reply), nameError);
    }
    for (const char* name : {"example.net", "mydns.example", "resolver.arpa"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(answer(responder, dnsQuery(name, 1)).outcome.answered);
    }
}

}  // namespace
}  // namespace vantry
