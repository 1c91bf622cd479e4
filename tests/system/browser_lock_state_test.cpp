// The browsers' lock as the status lines read it: where it stands among the installed browsers,
// and for which of the others it already stands once they are installed.

#include <gtest/gtest.h>

#include "system/browser_policy_places.hpp"

namespace vantry {
namespace {

TEST(BrowserLockStateTest, Description) {
    using Browser = BrowserLockState::Browser;
    struct Case {
        const char* name;
        std::vector<Browser> browsers;
        bool wanted;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one installed, the others locked for later",
         {{"Chromium", true, true}, {"Brave", false, true}, {"Firefox", false, true}},
         true,
         "encrypted DNS locked off in Chromium, and in Brave, Firefox once installed"},
        {"every one installed and locked",
         {{"Chromium", true, true}, {"Firefox", true, true}},
         true,
         "encrypted DNS locked off in Chromium, Firefox"},
        {"a place not written is not promised",
         {{"Chromium", true, true}, {"Brave", false, false}, {"Firefox", false, true}},
         true,
         "encrypted DNS locked off in Chromium, and in Firefox once installed"},
        {"installed but not locked, another one locked for later",
         {{"Chromium", true, false}, {"Firefox", false, true}},
         true,
         "not locked in Chromium; locked off in Firefox once installed"},
        {"none installed, every place locked",
         {{"Chromium", false, true}, {"Firefox", false, true}},
         true,
         "no browser found; encrypted DNS locked off for those installed later"},
        {"none installed, not locked",
         {{"Chromium", false, false}, {"Firefox", false, false}},
         false,
         "no browser found (turned off in the settings)"},
        {"both kinds, turned off",
         {{"Chromium", true, true}, {"Firefox", true, false}},
         false,
         "encrypted DNS locked off in Chromium; not locked in Firefox (turned off in the settings)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserLockState{c.browsers}.description(c.wanted), c.expected);
    }
}

}  // namespace
}  // namespace vantry
