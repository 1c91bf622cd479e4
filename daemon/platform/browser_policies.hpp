#pragma once

// Turning the browsers' encrypted DNS off through their administrator policies, which
// lock the setting so that nobody at the screen can turn it back on: in every place a
// browser of this system reads, whether or not it is installed yet. Failures are never
// thrown: each call answers with what it changed and a Status for each thing that failed;
// the next call tries again.

#include <string>
#include <vector>

#include "daemon/base/status.hpp"
#include "system/browser_policy_places.hpp"

namespace vantry {

class BrowserPolicies {
  public:
    struct Report {
        std::vector<std::string> changed;  // the browsers whose place was written or restored
        std::vector<Status> problems;      // what failed, each said in full
    };

    virtual ~BrowserPolicies() = default;

    // Our policies put where they are missing or differ; a place that holds them is only read.
    virtual Report lock() = 0;
    // Our policies taken out, also those a stopped daemon left; where an administrator had
    // a policy of their own in a shared place, it is put back. Everything else stays.
    virtual Report unlock() = 0;
    // What the places hold now.
    virtual BrowserLockState state() = 0;
};

}  // namespace vantry
