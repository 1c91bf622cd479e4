#include "core/dns_reply.hpp"

#include <gtest/gtest.h>

#include "support/dns_wire.hpp"

namespace vantry {
namespace {

using testing::dnsReply;
using testing::encodedName;
using testing::serviceData;
using testing::WireRecord;

IPAddress ip(const char* text) { return *IPAddress::parse(text); }

std::vector<uint8_t> v4(std::initializer_list<uint8_t> bytes) { return bytes; }

std::vector<uint8_t> v6(const char* text) {
    const IPAddress address = ip(text);
    return {address.bytes.begin(), address.bytes.end()};
}

TEST(DNSReplyTest, AddressesAnsweredForTheQuestion) {
    struct Case {
        const char* name;
        std::string question;
        uint16_t type;
        std::vector<WireRecord> answers;
        std::vector<DNSReply::Answered> expected;
    };
    const std::vector<uint8_t> pointerToQuestion{0xC0, 0x0C};
    const std::vector<Case> cases = {
        {"A records",
         "example.com",
         1,
         {{"example.com", 1, 60, v4({203, 0, 113, 7})}, {"example.com", 1, 30, v4({203, 0, 113, 8})}},
         {{ip("203.0.113.7"), 60}, {ip("203.0.113.8"), 30}}},
        {"AAAA through a compressed owner",
         "Example.COM",
         28,
         {{"", 28, 120, v6("2001:db8::1"), 1, pointerToQuestion}},
         {{ip("2001:db8::1"), 120}}},
        {"a CNAME chain into a CDN",
         "www.example.com",
         1,
         {{"www.example.com", 5, 300, encodedName("edge.cdn.net")},
          {"edge.cdn.net", 5, 300, encodedName("a1.cdn.net")},
          {"a1.cdn.net", 1, 20, v4({198, 51, 100, 1})}},
         {{ip("198.51.100.1"), 20}}},
        {"records off the chain are not the question's",
         "example.com",
         1,
         {{"example.com", 1, 60, v4({203, 0, 113, 7})}, {"other.net", 1, 60, v4({192, 0, 2, 9})}},
         {{ip("203.0.113.7"), 60}}},
        {"HTTPS hints",
         "example.com",
         65,
         {{"example.com", 65, 300,
           serviceData({{1, {2, 'h', '3'}}, {4, v4({192, 0, 2, 1, 192, 0, 2, 2})}, {6, v6("2001:db8::2")}})}},
         {{ip("192.0.2.1"), 300}, {ip("192.0.2.2"), 300}, {ip("2001:db8::2"), 300}}},
        {"a hint of the wrong width is passed over",
         "example.com",
         64,
         {{"example.com", 64, 300, serviceData({{4, {192, 0, 2}}})}},
         {}},
        {"the same address twice keeps the longest TTL",
         "example.com",
         1,
         {{"example.com", 1, 10, v4({203, 0, 113, 7})}, {"example.com", 1, 90, v4({203, 0, 113, 7})}},
         {{ip("203.0.113.7"), 90}}},
        {"class CH and odd lengths carry no address",
         "example.com",
         1,
         {{"example.com", 1, 60, v4({203, 0, 113, 7}), 3}, {"example.com", 1, 60, v4({1, 2, 3, 4, 5})}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = DNSReply::read(dnsReply(c.question, c.type, c.answers));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->answers.size(), c.answers.size());
        EXPECT_EQ(reply->addresses(), c.expected);
    }
}

TEST(DNSReplyTest, ChainReadsNamesAndStopsAtLoops) {
    const auto reply = DNSReply::read(dnsReply(
        "a.example", 1,
        {{"a.example", 5, 60, encodedName("B.example")}, {"b.example", 5, 60, encodedName("a.example")}}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->questionName, "a.example");
    EXPECT_EQ(reply->answers[0].target, "b.example");
    EXPECT_EQ(reply->chain(), (std::vector<std::string>{"a.example", "b.example"}));
}

// Where a reply leads, for the forwarder's blocked set: any name of its answers that
// a blocked domain covers, on the chain or off it. A reply that leads anywhere but its
// question is always among those the cheap look passes on to be read.
TEST(DNSReplyTest, WhereTheAnswersLead) {
    const DomainIndex blocked(NameList{"example.com", "ads.other.org"});
    const std::vector<uint8_t> question{0xC0, 0x0C};
    const auto cname = [](const char* target) { return encodedName(target); };
    struct Case {
        const char* name;
        std::string question;
        uint16_t type;
        std::vector<WireRecord> answers;
        const char* leadsInto;
        bool namesOthers;
    };
    const std::vector<Case> cases = {
        {"addresses of the question itself",
         "www.free.example",
         1,
         {{"", 1, 60, v4({192, 0, 2, 1}), 1, question}, {"", 1, 60, v4({192, 0, 2, 2}), 1, question}},
         nullptr,
         false},
        {"no answers", "www.free.example", 28, {}, nullptr, false},
        {"the question's name written out",
         "www.free.example",
         1,
         {{"www.free.example", 1, 60, v4({1, 2, 3, 4})}},
         nullptr,
         true},
        {"an unblocked chain",
         "alias.free.example",
         1,
         {{"", 5, 300, cname("edge.cdn.net"), 1, question}, {"edge.cdn.net", 1, 20, v4({198, 51, 100, 1})}},
         nullptr,
         true},
        {"a chain to a blocked site",
         "alias.free.example",
         1,
         {{"", 5, 300, cname("example.com"), 1, question}, {"example.com", 1, 20, v4({198, 51, 100, 1})}},
         "example.com",
         true},
        {"a chain to a sub-domain of one",
         "alias.free.example",
         1,
         {{"", 5, 300, cname("www.example.com"), 1, question},
          {"www.example.com", 1, 20, v4({198, 51, 100, 1})}},
         "example.com",
         true},
        {"the chain's end alone (its records left out)",
         "alias.free.example",
         1,
         {{"", 5, 300, cname("WWW.Example.COM"), 1, question}},
         "example.com",
         true},
        {"a longer chain",
         "a.free.example",
         28,
         {{"a.free.example", 5, 300, cname("b.cdn.net")},
          {"b.cdn.net", 5, 300, cname("tracker.ads.other.org")},
          {"tracker.ads.other.org", 28, 60, v6("2001:db8::7")}},
         "ads.other.org",
         true},
        {"look-alikes",
         "a.free.example",
         1,
         {{"", 5, 300, cname("notexample.com"), 1, question},
          {"notexample.com", 5, 300, cname("example.com.cdn.net")},
          {"example.com.cdn.net", 5, 300, cname("other.org")},
          {"other.org", 5, 300, cname("ads-other.org")},
          {"ads-other.org", 1, 60, v4({192, 0, 2, 9})}},
         nullptr,
         true},
        {"an owner off the chain",
         "free.example",
         1,
         {{"", 1, 60, v4({192, 0, 2, 1}), 1, question}, {"mail.example.com", 1, 60, v4({192, 0, 2, 9})}},
         "example.com",
         true},
        {"an HTTPS record's target",
         "alias.free.example",
         65,
         {{"", 65, 300, serviceData({{4, v4({192, 0, 2, 1})}}, "svc.example.com"), 1, question}},
         "example.com",
         true},
        {"an HTTPS record of the name itself",
         "www.free.example",
         65,
         {{"", 65, 300, serviceData({{1, {2, 'h', '3'}}, {4, v4({192, 0, 2, 1})}}), 1, question}},
         nullptr,
         true},
        {"an SVCB record of a blocked name",
         "_dns.free.example",
         64,
         {{"", 64, 300, serviceData({}, "free.example"), 1, question},
          {"_dns.ads.other.org", 64, 300, serviceData({})}},
         "ads.other.org",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> message = dnsReply(c.question, c.type, c.answers);
        const auto reply = DNSReply::read(message);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->leadsInto(blocked),
                  c.leadsInto ? std::optional<std::string_view>(c.leadsInto) : std::nullopt);
        EXPECT_EQ(DNSReply::mayNameOthers(message), c.namesOthers);
        EXPECT_FALSE(reply->leadsInto(DomainIndex()));
    }
}

TEST(DNSReplyTest, MalformedRepliesAreRefused) {
    const std::vector<uint8_t> good =
        dnsReply("example.com", 1, {{"example.com", 1, 60, v4({203, 0, 113, 7})}});
    struct Case {
        const char* name;
        std::vector<uint8_t> message;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than a header", {good.begin(), good.begin() + 11}});
    cases.push_back({"the record cut short", {good.begin(), good.end() - 1}});
    std::vector<uint8_t> query = good;
    query[2] = 0x01;
    cases.push_back({"a query, not a reply", query});
    std::vector<uint8_t> noQuestion = good;
    noQuestion[5] = 0;
    cases.push_back({"no question", noQuestion});
    // A pointer to itself, and one pointing forwards: neither may loop or read ahead.
    cases.push_back({"a pointer to itself",
                     dnsReply("example.com", 1, {{"", 1, 60, v4({1, 2, 3, 4}), 1, {0xC0, 0x1D}}})});
    cases.push_back(
        {"a forward pointer", dnsReply("example.com", 1, {{"", 1, 60, v4({1, 2, 3, 4}), 1, {0xC0, 0x40}}})});
    std::vector<uint8_t> longName;
    for (int i = 0; i < 5; ++i) {
        longName.push_back(63);
        longName.insert(longName.end(), 63, 'a');
    }
    longName.push_back(0);
    cases.push_back(
        {"a name over 255 bytes", dnsReply("example.com", 1, {{"", 1, 60, v4({1, 2, 3, 4}), 1, longName}})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DNSReply::read(c.message).has_value());
    }
    EXPECT_TRUE(DNSReply::read(good).has_value());
}

}  // namespace
}  // namespace vantry
