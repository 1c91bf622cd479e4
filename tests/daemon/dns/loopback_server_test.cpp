/*
 * Runs isLoopbackServer over a table of server strings: 127.x.x.x, ::1 and IPv4-mapped 127.x
 * addresses count as loopback, while other addresses, host names and empty text do not.
 */
#include "daemon/dns/loopback_server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(LoopbackServerTest, OnlyThisMachinesLoopbackCounts) {
    struct Case {
        std::string server;
        bool loopback;
    };
    // Some false rows defeat plain text matching: 127.example begins like a loopback address, and
    // fe80::1%en0 ends in ::1 once its scope is removed.
    const std::vector<Case> cases = {
        {"127.0.0.1", true},
        {"127.0.0.53", true},
        {"127.255.1.2", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::1%lo", true},
        {"::ffff:127.0.0.1", true},
        {"::FFFF:127.1.2.3", true},
        {"::fFfF:127.0.0.53", true},
        {"10.0.0.1", false},
        {"1.1.1.1", false},
        {"128.0.0.1", false},
        {"12.7.0.1", false},
        {"::ffff:10.0.0.1", false},
        {"::2", false},
        {"::", false},
        {"fe80::1%en0", false},
        {"2001:db8::127", false},
        {"localhost", false},
        {"127.example", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(isLoopbackServer(c.server), c.loopback);
    }
}

}  // namespace
}  // namespace vantry
