#pragma once

// Browser policies that record what was asked of them: whether the lock stands, how often
// it was put in and taken out. A test removes the lock behind the daemon's back by setting
// `locked` false; `problems` makes every call report them and change nothing.

#include <string>
#include <vector>

#include "daemon/platform/browser_policies.hpp"

namespace vantry::testing {

class FakeBrowserPolicies final : public BrowserPolicies {
  public:
    Report lock() override;
    Report unlock() override;
    BrowserLockState state() override;

    bool locked = false;
    size_t locks = 0;
    size_t unlocks = 0;
    std::vector<std::string> browsers{"Chromium", "Firefox"};  // every place, all installed
    std::vector<Status> problems;
};

}  // namespace vantry::testing
