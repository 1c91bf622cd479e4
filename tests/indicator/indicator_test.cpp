#include "indicator/indicator.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(IndicatorTest, TheSiteOfWhatWasTyped) {
    struct Case {
        std::string typed, site;
    };
    const std::vector<Case> cases = {
        {"reddit.com", "reddit.com"},
        {"  news.example\t", "news.example"},
        {"https://www.Reddit.com:443/r/all?x=1", "www.reddit.com"},
        {"http://user@video.example./watch", "video.example"},
        // Not an address the browser would open: passed on for the daemon to judge.
        {"ftp://files.example/", "ftp://files.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(siteOf(c.typed), c.site);
    }
}

}  // namespace
}  // namespace vantry
