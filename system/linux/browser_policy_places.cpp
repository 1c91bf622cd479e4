#include "system/browser_policy_places.hpp"

namespace vantry {

// The managed-policy directories the browsers' Linux builds read, and their programs as
// the distributions' and the vendors' packages install them. Builds in snap or flatpak
// sandboxes read other places or none.
const std::vector<BrowserPolicyPlace>& browserPolicyPlaces() {
    using Kind = BrowserPolicyPlace::Kind;
    static const std::vector<BrowserPolicyPlace> places = {
        {"Google Chrome",
         Kind::chromiumDirectory,
         "/etc/opt/chrome/policies/managed",
         {"/opt/google/chrome/chrome", "/opt/google/chrome-beta/chrome",
          "/opt/google/chrome-unstable/chrome"}},
        {"Chromium",
         Kind::chromiumDirectory,
         "/etc/chromium/policies/managed",
         {"/usr/lib/chromium/chromium", "/usr/lib/chromium-browser/chromium-browser",
          "/usr/lib64/chromium-browser/chromium-browser"}},
        {"Brave",
         Kind::chromiumDirectory,
         "/etc/brave/policies/managed",
         {"/opt/brave.com/brave/brave", "/opt/brave.com/brave-beta/brave",
          "/opt/brave.com/brave-nightly/brave"}},
        {"Microsoft Edge",
         Kind::chromiumDirectory,
         "/etc/opt/edge/policies/managed",
         {"/opt/microsoft/msedge/msedge", "/opt/microsoft/msedge-beta/msedge",
          "/opt/microsoft/msedge-dev/msedge"}},
        {"Firefox",
         Kind::firefoxFile,
         "/etc/firefox/policies/policies.json",
         {"/usr/lib/firefox-esr/firefox-esr", "/usr/lib/firefox/firefox", "/usr/lib64/firefox/firefox",
          "/opt/firefox/firefox"}},
    };
    return places;
}

}  // namespace vantry
