/*
 * Runs tables of inputs through the two halves of URL blocking: host() reduces a URL to a
 * lower-case host name or nullopt, and matchingDomain() finds the longest member of a DomainSet
 * that covers a host. matches() is held to the same answer as a bool. isBlocked() is then run on
 * whole URLs, where the clean-up done for host() and the suffix rule have to fit together.
 */
#include "core/blocked_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(BlockedURLHost, ExtractsTheHostOfHttpURLs) {
    struct Case {
        std::string url;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"https://www.Example.com/path", "www.example.com"},
        {"  HTTP://Example.COM  \n", "example.com"},
        {"https://user:pw@a@host.example:8443/x?y#z", "host.example"},
        {"http://[2001:DB8::1]:8080/index", "2001:db8::1"},
        {"http://[::1]", "::1"},
        {"http://[::1", std::nullopt},
        {"http://[]:80", std::nullopt},
        {"https://example.com.:443/", "example.com"},
        {"https://example.com..", "example.com"},
        {"https://example.com?q", "example.com"},
        {"https://example.com#f", "example.com"},
        {"https://host:", "host"},
        {"https://a:b:c/", "a:b"},  // only the last colon starts the port
        {"https://", std::nullopt},
        {"https://.", std::nullopt},
        {"https:///path", std::nullopt},
        {"ftp://example.com", std::nullopt},
        {"example.com", std::nullopt},
        {"mailto:me@example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(BlockedURL::host(c.url), c.expected);
    }
}

TEST(BlockedURLMatchingDomain, FindsTheLongestCoveringDomain) {
    // Two members cover b.a.example.com, so a search that stops at the shorter example.com would
    // fail here.
    const DomainSet domains{"example.com", "a.example.com", "com.evil", "x.co"};
    struct Case {
        std::string host;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"example.com", "example.com"},
        {"EXAMPLE.COM", "example.com"},
        {"www.example.com", "example.com"},
        {"a.example.com", "a.example.com"},
        {"b.a.example.com", "a.example.com"},
        {"B.A.Example.Com", "a.example.com"},
        {"ba.example.com", "example.com"},
        {"notexample.com", std::nullopt},  // ends with the text, but not after a dot
        {"example.com.", std::nullopt},    // trailing dots are not removed here
        {"com", std::nullopt},
        {"example.com.evil", "com.evil"},  // covered by its own suffix, not by example.com
        {"x.co", "x.co"},
        {"y.x.co", "x.co"},
        {"x.com", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..example.com", "example.com"},
        {"\u212A.x.co", "x.co"},  // full lower-casing: KELVIN SIGN becomes k
        {"\u00E9.example.com", "example.com"},
        {std::string(300, 'a') + ".EXAMPLE.COM", "example.com"},  // longer than any stack copy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(BlockedURL::matchingDomain(c.host, domains), c.expected);
        EXPECT_EQ(BlockedURL::matches(c.host, domains), c.expected.has_value());
    }
}

TEST(BlockedURLMatchingDomain, AgreesWithTheLongestSuffixRule) {
    // Odd members (empty, leading or doubled dots) exercise the rule beyond
    // normalised names: a member d covers a host h when h == d or h ends with "." + d.
    const DomainSet domains{"", "b", ".b", "a..b", "c.a..b", "d.e", "e"};
    // "e." ends with "." plus the empty member, so its expected match is an empty string, which is
    // not the same as nullopt.
    const std::vector<std::string> hosts{"",         "b",   ".b",   "..b",   "a..b", "x.a..b", "c.a..b",
                                         "z.c.a..b", "d.e", "xd.e", "q.d.e", "e.",   "e",      "f"};
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        std::optional<std::string> expected;
        // A member equal to the host beats any suffix, since a suffix after a dot is shorter than
        // the host.
        if (domains.contains(host)) {
            expected = host;
        } else {
            for (const std::string& d : domains) {
                // Two members of equal length that both end the host are the same text, so the
                // set's iteration order cannot change the result. For z.c.a..b the members b, .b,
                // a..b and c.a..b all fit, and c.a..b wins.
                if (host.ends_with("." + d) && (!expected || d.size() > expected->size())) expected = d;
            }
        }
        EXPECT_EQ(BlockedURL::matchingDomain(host, domains), expected);
    }
}

TEST(BlockedURLIsBlocked, ChecksTheURLsHost) {
    const DomainSet domains{"example.com"};
    // matchingDomain() alone would not match the trailing dot; this is true because the host is
    // normalised first.
    EXPECT_TRUE(BlockedURL::isBlocked("https://WWW.example.com./x", domains));
    EXPECT_TRUE(BlockedURL::isBlocked("http://user@example.com:80", domains));
    EXPECT_FALSE(BlockedURL::isBlocked("https://example.org", domains));
    // A URL without an extractable host counts as not blocked, even when the text contains a
    // blocked domain.
    EXPECT_FALSE(BlockedURL::isBlocked("ftp://example.com", domains));
    EXPECT_FALSE(BlockedURL::isBlocked("example.com", domains));
}

}  // namespace
}  // namespace vantry
