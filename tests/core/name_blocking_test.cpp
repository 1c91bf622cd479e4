// How far the block reaches, in the status line both status commands print and in state.json.

#include "core/name_blocking.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using Reach = NameBlocking::Reach;

TEST(NameBlockingTest, LineAndRecord) {
    struct Case {
        NameBlocking blocking;
        std::string line;
    };
    const std::string noUpstream = "the DNS forwarder knows no DNS server beyond this machine";
    const std::vector<Case> cases = {
        {{}, "nothing is blocked now"},
        {{Reach::everyLookup}, "every sub-domain of a blocked site, for every program (DNS capture)"},
        {{Reach::mostLookups},
         "every sub-domain of a blocked site, for every program but those asking IPv6 link-local servers, "
         "which meet the listed names only (DNS capture, hosts file)"},
        {{Reach::routed, 3, 3},
         "every sub-domain of a blocked site, for the programs that ask the system's resolver (DNS routing)"},
        {{Reach::routed, 3, 3, noUpstream},
         "every sub-domain of a blocked site, for the programs that ask the system's resolver (DNS routing) "
         "\u2014 no DNS capture: " +
             noUpstream},
        {{Reach::routed, 700, 508, noUpstream, "DNS routing holds at most 512 domains"},
         "every sub-domain of 508 of 700 blocked domains (DNS routing), the others by listed name only "
         "(hosts file) \u2014 DNS routing holds at most 512 domains; no DNS capture: " +
             noUpstream},
        {{Reach::listedNames, 3, 0, "this machine cannot capture DNS (Operation not supported)",
          "systemd-resolved is not running (sudo systemctl start systemd-resolved)"},
         "only the listed names, not their other sub-domains (hosts file) \u2014 no DNS routing: "
         "systemd-resolved is not running (sudo systemctl start systemd-resolved); no DNS capture: this "
         "machine cannot capture DNS (Operation not supported)"},
        {{Reach::listedNames, 3, 0}, "only the listed names, not their other sub-domains (hosts file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.blocking.line(), c.line);
        EXPECT_EQ(NameBlocking::decode(json::parse(json::encode(c.blocking.encode()))), c.blocking);
    }
    EXPECT_EQ(json::encode(NameBlocking{Reach::everyLookup}.encode()), "{\n  \"reach\": \"everyLookup\"\n}");
    EXPECT_THROW(NameBlocking::decode(json::parse(R"({"reach": "somehow"})")), json::DecodeError);
    EXPECT_THROW(NameBlocking::decode(json::parse(R"({"routed": 3})")), json::DecodeError);
}

}  // namespace
}  // namespace vantry
