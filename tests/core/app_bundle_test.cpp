/*
 * Checks that AppBundle::of finds the first piece of a path that ends in .app and has a name
 * before that suffix, and returns the path up to it together with that name.
 */
#include "core/app_bundle.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(AppBundle, FindsTheOutermostBundle) {
    struct Case {
        std::string path;
        std::optional<AppBundle> expected;
    };
    // The helper nested in Slack.app resolves to Slack, not to itself. Repeated slashes collapse
    // and a relative path gains a leading one. The suffix is matched by case, and just one is
    // removed, so .app.app is named .app.
    const std::vector<Case> cases{
        {"/Applications/Slack.app/Contents/MacOS/Slack", AppBundle{"/Applications/Slack.app", "Slack"}},
        {"/Applications/Slack.app/Contents/Frameworks/Slack Helper.app/Contents/MacOS/Slack Helper",
         AppBundle{"/Applications/Slack.app", "Slack"}},
        {"/Applications/My App.app/Contents/MacOS/My App", AppBundle{"/Applications/My App.app", "My App"}},
        {"//Applications//Slack.app//Contents", AppBundle{"/Applications/Slack.app", "Slack"}},
        {"/Applications/Slack.app", AppBundle{"/Applications/Slack.app", "Slack"}},
        {"relative/Tool.app/run", AppBundle{"/relative/Tool.app", "Tool"}},
        {"/opt/.app/Real.app/bin/real", AppBundle{"/opt/.app/Real.app", "Real"}},
        {"/x/.app.app/y", AppBundle{"/x/.app.app", ".app"}},
        {"/opt/.app/bin/tool", std::nullopt},  // a bare ".app" piece is no bundle
        {"/Applications/Slack.APP/Contents/MacOS/Slack", std::nullopt},
        {"/usr/bin/ssh", std::nullopt},
        {"/home/me/app/slack", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AppBundle::of(c.path), c.expected);
    }
}

}  // namespace
}  // namespace vantry
