#pragma once

// The browsers whose encrypted DNS the daemon locks off: where each reads administrator
// policies on this system and how to tell that it is installed (system/linux/ holds
// this system's table), and whether the lock stands in each place, read from the
// places themselves, which every user may read, so that `vantryd status` and `vantryctl
// status` say the same. Places that cannot be read count as not locked; nothing throws.

#include <string>
#include <vector>

#include "core/vantry_paths.hpp"

namespace vantry {

struct BrowserPolicyPlace {
    enum class Kind {
        chromiumDirectory,  // a directory of policy files, one of them ours
        firefoxFile,        // the one policies file, shared with the administrator
    };
    std::string browser;  // the name people know it by
    Kind kind = Kind::chromiumDirectory;
    std::string place;                  // absolute, as seen inside the root
    std::vector<std::string> programs;  // any of them there: the browser is installed
};

// This system's places, one per browser.
const std::vector<BrowserPolicyPlace>& browserPolicyPlaces();

struct BrowserLockState {
    struct Browser {
        std::string name;
        bool installed = false;
        bool locked = false;
    };
    std::vector<Browser> browsers;  // in the order of the places

    // The lock as people read it: in which of the browsers found it stands and in which
    // not, and in which it stands for when they are installed. `wanted`: the configuration
    // asks for it.
    std::string description(bool wanted) const;
};

// What the places under the paths' root hold now.
BrowserLockState browserLockState(const VantryPaths& paths);

}  // namespace vantry
