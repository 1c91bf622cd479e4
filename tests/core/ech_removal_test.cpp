#include "core/ech_removal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/dns_wire.hpp"

namespace vantry {
namespace {

using testing::dnsReply;
using testing::encodedName;
using testing::serviceData;
using testing::WireRecord;

using Parameters = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;

const std::vector<uint8_t> toQuestion{0xC0, 0x0C};
const std::vector<uint8_t> alpn{2, 'h', '2'};
const std::vector<uint8_t> hint{192, 0, 2, 1};
const std::vector<uint8_t> configuration(70, 0xEC);

// The same parameters with the `ech` ones (key 5) left out.
Parameters withoutKey5(const Parameters& parameters) {
    Parameters kept;
    std::copy_if(parameters.begin(), parameters.end(), std::back_inserter(kept),
                 [](const auto& parameter) { return parameter.first != 5; });
    return kept;
}

// A reply for news.example's HTTPS records: each given record's parameters, then a
// CNAME whose target an A record in the answers points to by compression. Built
// with and without `ech`, the two differ in that alone.
std::vector<uint8_t> reply(const std::vector<Parameters>& records, bool keepECH) {
    std::vector<WireRecord> answers;
    for (const Parameters& parameters : records) {
        answers.push_back(
            {"", 65, 300, serviceData(keepECH ? parameters : withoutKey5(parameters)), 1, toQuestion});
    }
    answers.push_back({"alias.news.example", 5, 60, encodedName("cdn.example")});
    answers.push_back({"", 1, 60, {192, 0, 2, 9}, 1, {0xC0, 0x00}});
    std::vector<uint8_t> message = dnsReply("news.example", 65, answers);
    // Point the last record's owner at the CNAME's target, wherever it landed.
    const std::vector<uint8_t> target = encodedName("cdn.example");
    const auto at =
        std::search(message.begin(), message.end(), target.begin(), target.end()) - message.begin();
    const size_t owner = message.size() - 16;
    message[owner] = uint8_t(0xC0 | (at >> 8));
    message[owner + 1] = uint8_t(at);
    return message;
}

TEST(ECHRemoval, TakesOutEveryConfigurationAndNothingElse) {
    struct Case {
        const char* label;
        std::vector<Parameters> records;
    };
    const Case cases[] = {
        {"ech between other parameters",
         {{{1, alpn}, {4, hint}, {5, configuration}, {6, std::vector<uint8_t>(16, 1)}}}},
        {"ech alone", {{{5, configuration}}}},
        {"ech last", {{{1, alpn}, {5, configuration}}}},
        {"two records with ech", {{{1, alpn}, {5, configuration}}, {{5, {1, 2, 3}}, {4, hint}}}},
        {"an empty ech", {{{1, alpn}, {5, {}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> out;
        ASSERT_TRUE(ECHRemoval::withoutECH(reply(c.records, true), out));
        EXPECT_EQ(out, reply(c.records, false));
    }
}

TEST(ECHRemoval, LeavesRepliesWithoutConfigurationsAlone) {
    const std::vector<uint8_t> none = reply({{{1, alpn}, {4, hint}}}, true);
    const std::vector<uint8_t> withECH = reply({{{1, alpn}, {5, configuration}}}, true);
    // Key 5 in a record that is not HTTPS or SVCB is only data.
    const std::vector<uint8_t> text =
        dnsReply("news.example", 16, {{"", 16, 300, {0, 5, 0, 1, 7}, 1, toQuestion}});
    std::vector<uint8_t> truncated(withECH.begin(), withECH.end() - 20);
    // A parameter's length that runs past the record's data.
    std::vector<uint8_t> badParameter = reply({{{5, configuration}}}, true);
    const auto key =
        std::search(badParameter.begin(), badParameter.end(), configuration.begin(), configuration.end()) -
        badParameter.begin();
    badParameter[key - 2] = 0x7f;
    struct Case {
        const char* label;
        std::vector<uint8_t> message;
    };
    const Case cases[] = {
        {"no ech", none},
        {"ech in a TXT record", text},
        {"cut short", truncated},
        {"a parameter too long", badParameter},
        {"shorter than a header", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> out = {42};
        EXPECT_FALSE(ECHRemoval::withoutECH(c.message, out));
        EXPECT_EQ(out, std::vector<uint8_t>{42});
    }
}

}  // namespace
}  // namespace vantry
