#include "daemon/dns/local_responder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/allow_list.hpp"
#include "core/dns_canaries.hpp"
#include "core/platform_catalog.hpp"
#include "support/dns_wire.hpp"
#include "support/fake_platform.hpp"

namespace vantry {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::answerCount;
using testing::dnsQuery;
using testing::FakeClock;
using testing::rcodeOf;

// RCODE 3, NXDOMAIN, held in the low four bits of the fourth header byte: 0x83 there is the RA bit
// 0x80 plus 3.
constexpr int nameError = 3;

// The reply has content only when outcome.answered is true; for a query left to the upstreams it
// stays empty.
struct Answered {
    LocalResponder::Outcome outcome;
    Bytes reply;
};

// Takes a fresh snapshot on each call, so a set call made between two queries shows in the second.
// The parsed question is scratch space and is dropped.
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
    responder.setBlockedNames(std::make_shared<const DomainIndex>(NameList{"example.com", "icloud.com"}));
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
        EXPECT_TRUE(result.outcome.blockedDomain.empty());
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
    responder.setBlockedNames(std::make_shared<const DomainIndex>(NameList{"example.com"}));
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
        NameList{"_dns.resolver.arpa", "dns.example", "use-application-dns.net"}));
    const std::vector<std::pair<std::string, uint16_t>> bypassing = {{"dns.example", 1},
                                                                     {"chrome.dns.example", 65},
                                                                     {"_dns.resolver.arpa", 64},
                                                                     {"use-application-dns.net", 28}};
    for (const auto& [name, type] : bypassing) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(answer(responder, dnsQuery(name, type)).outcome.answered);
    }
    responder.setBlockedNames(std::make_shared<const DomainIndex>(NameList{"example.com"}));
    for (const auto& [name, type] : bypassing) {
        SCOPED_TRACE(name);
        const Answered result = answer(responder, dnsQuery(name, type));
        EXPECT_TRUE(result.outcome.answered);
        EXPECT_TRUE(result.outcome.blockedDomain.empty());
        EXPECT_EQ(rcodeOf(result.reply), nameError);
    }
    for (const char* name : {"example.net", "mydns.example", "resolver.arpa"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(answer(responder, dnsQuery(name, 1)).outcome.answered);
    }
}

// Allow-list focus: only the allowed sites, their sub-domains, their platforms' companions and
// the machine's essential names go on to the upstreams; everything else gets the blocked reply and
// is noted under its site; the bypass names keep their "no such domain", with or without a blocklist.
TEST(LocalResponderTest, AllowListFocusAnswersByTheAllowList) {
    enum class Expect { forwarded, refused, noSuchDomain };
    struct Case {
        std::string name;
        uint16_t type;
        Expect expect;
        std::string site;  // what a refusal counts for
    };
    const std::string companion = PlatformCatalog::companions("youtube.com").at(0);
    const std::vector<Case> cases = {
        {"example.com", 1, Expect::forwarded, ""},
        {"docs.example.com", 28, Expect::forwarded, ""},
        {"www.example.com", 1, Expect::forwarded, ""},
        {"youtube.com", 1, Expect::forwarded, ""},
        {companion, 1, Expect::forwarded, ""},
        {"img." + companion, 1, Expect::forwarded, ""},
        {"time.apple.com", 1, Expect::forwarded, ""},
        {"2.debian.pool.ntp.org", 1, Expect::forwarded, ""},
        {"captive.apple.com", 1, Expect::forwarded, ""},
        {"unrelated.org", 1, Expect::refused, "unrelated.org"},
        {"cdn.unrelated.org", 28, Expect::refused, "unrelated.org"},
        {"news.bbc.co.uk", 16, Expect::refused, "bbc.co.uk"},
        {"notexample.com", 1, Expect::refused, "notexample.com"},
        {"example.com.attacker.net", 1, Expect::refused, "attacker.net"},
        {"example.co", 1, Expect::refused, "example.co"},
        {"use-application-dns.net", 1, Expect::noSuchDomain, ""},
        {"_dns.resolver.arpa", 64, Expect::noSuchDomain, ""},
        {"mask.icloud.com", 28, Expect::noSuchDomain, ""},
    };
    FakeClock clock;
    LocalResponder responder(clock);
    responder.setUpstreams({{"192.0.2.53", std::nullopt}});
    responder.setAllowedNames(
        std::make_shared<const DomainIndex>(AllowList::permittedNames({"example.com", "youtube.com"}, true)));
    for (const bool withBlocklist : {false, true}) {
        responder.setBlockedNames(
            std::make_shared<const DomainIndex>(withBlocklist ? NameList{"blocked.test"} : NameList{}));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (withBlocklist ? " with a blocklist" : " alone"));
            const Bytes query = dnsQuery(c.name, c.type);
            const Answered result = answer(responder, query);
            EXPECT_TRUE(result.outcome.blockedDomain.empty());
            EXPECT_EQ(result.outcome.refusedSite, c.site);
            switch (c.expect) {
                case Expect::forwarded:
                    EXPECT_FALSE(result.outcome.answered);
                    break;
                case Expect::noSuchDomain:
                    ASSERT_TRUE(result.outcome.answered);
                    EXPECT_EQ(rcodeOf(result.reply), nameError);
                    break;
                case Expect::refused: {
                    ASSERT_TRUE(result.outcome.answered);
                    DNSQuestion question;
                    ASSERT_TRUE(DNSMessage::readQuestion(query, question));
                    Bytes blockedReply;
                    DNSMessage::appendBlockedResponse(query, question, LocalResponder::blockedTTL,
                                                      blockedReply);
                    EXPECT_EQ(result.reply, blockedReply);
                    EXPECT_EQ(answerCount(result.reply), c.type == 16 ? 0 : 1);
                    if (c.type == 1) {
                        EXPECT_EQ(Bytes(result.reply.end() - 4, result.reply.end()), Bytes(4, 0))
                            << "0.0.0.0";
                    }
                    break;
                }
            }
        }
    }
    // A blocked site stays blocked even when the allow list names it.
    responder.setBlockedNames(std::make_shared<const DomainIndex>(NameList{"example.com"}));
    const Answered blocked = answer(responder, dnsQuery("docs.example.com", 1));
    EXPECT_EQ(blocked.outcome.blockedDomain, "example.com");
    // Ending allow-list focus forwards every name again.
    responder.setBlockedNames(std::make_shared<const DomainIndex>());
    responder.setAllowedNames(nullptr);
    EXPECT_FALSE(answer(responder, dnsQuery("unrelated.org", 1)).outcome.answered);
}

// Answering records nothing by itself; note() has to be given the outcome. Two lookups under one
// site stay two entries, and the allowed example.com adds none, although with no upstream set it
// is answered too.
TEST(LocalResponderTest, RefusedLookupsAreNotedUnderTheirSite) {
    FakeClock clock;
    LocalResponder responder(clock);
    responder.setAllowedNames(
        std::make_shared<const DomainIndex>(AllowList::permittedNames({"example.com"}, true)));
    for (const char* name : {"a.unrelated.org", "example.com", "b.unrelated.org"}) {
        Answered result = answer(responder, dnsQuery(name, 1));
        responder.note(result.outcome);
    }
    const std::vector<BlockedQuery> noted = responder.drainBlocked();
    // Must stop the test on a mismatch, since the next lines index both entries.
    ASSERT_EQ(noted.size(), 2u);
    EXPECT_EQ(noted[0].domain, "unrelated.org");
    EXPECT_EQ(noted[1].domain, "unrelated.org");
}

}  // namespace
}  // namespace vantry

namespace vantry {
namespace {

TEST(LocalResponderTest, ForwardedRepliesLoseTheirECHWhileAnythingIsBlocked) {
    const Bytes query = dnsQuery("news.example", 65);
    const Bytes configuration(40, 0xEC);
    const auto reply = [&](bool withECH) {
        std::vector<std::pair<uint16_t, Bytes>> parameters = {{1, {2, 'h', '2'}}};
        if (withECH) parameters.push_back({5, configuration});
        parameters.push_back({4, {192, 0, 2, 1}});
        return testing::dnsReply("news.example", 65,
                                 {{"", 65, 300, testing::serviceData(parameters), 1, {0xC0, 0x0C}}});
    };
    struct Case {
        const char* label;
        NameList blocked;
        bool allowListFocus;
        bool stripped;
    };
    const Case cases[] = {
        {"nothing blocked", {}, false, false},
        {"a blocklist", {"other.test"}, false, true},
        {"allow-list focus", {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeClock clock;
        LocalResponder responder(clock);
        responder.setBlockedNames(std::make_shared<const DomainIndex>(c.blocked));
        if (c.allowListFocus) {
            responder.setAllowedNames(std::make_shared<const DomainIndex>(NameList{"news.example"}));
        }
        Bytes instead;
        EXPECT_EQ(responder.screenForwarded(query, reply(true), instead), c.stripped);
        if (c.stripped) {
            EXPECT_EQ(instead, reply(false));
        }
        EXPECT_FALSE(responder.screenForwarded(query, reply(false), instead));
        EXPECT_TRUE(responder.drainBlocked().empty());
    }
}

}  // namespace
}  // namespace vantry
