#pragma once

// The browsers' policies on Linux: our own file in each Chromium-family browser's
// managed-policy directory, and our policy merged into Firefox's policies.json, whose
// administrator's content is kept byte for byte. What stood in the Firefox file before,
// and the directories made for the policies, are remembered in the support directory
// until the policies come out again. A file that is no policies file is never rewritten.

#include "core/vantry_paths.hpp"
#include "daemon/platform/browser_policies.hpp"

namespace vantry {

class PolicyFileBrowsers final : public BrowserPolicies {
  public:
    explicit PolicyFileBrowsers(VantryPaths paths);

    Report lock() override;
    Report unlock() override;
    BrowserLockState state() override;

  private:
    VantryPaths _paths;
};

}  // namespace vantry
