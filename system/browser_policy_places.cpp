#include "system/browser_policy_places.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "core/atomic_file.hpp"
#include "core/browser_policy_files.hpp"
#include "core/joined.hpp"

namespace vantry {
namespace {

std::optional<std::string> contentOf(const std::filesystem::path& file) {
    try {
        return readFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool holdsLock(const VantryPaths& paths, const BrowserPolicyPlace& place) {
    const std::filesystem::path location = paths.under(place.place);
    if (place.kind == BrowserPolicyPlace::Kind::chromiumDirectory) {
        // The whole file must match byte for byte, so even an extra newline reads as unlocked; an
        // empty optional never equals a string, which covers a failed read.
        return contentOf(location / BrowserPolicyFiles::chromiumFileName) ==
               std::string(BrowserPolicyFiles::chromiumPolicy);
    }
    const std::optional<std::string> text = contentOf(location);
    return text && BrowserPolicyFiles::firefoxLocked(*text);
}

bool isInstalled(const VantryPaths& paths, const BrowserPolicyPlace& place) {
    return std::any_of(place.programs.begin(), place.programs.end(), [&](const std::string& program) {
        // Tests with the real user id, so a program this user may not execute counts as not
        // installed.
        return ::access(paths.under(program).c_str(), X_OK) == 0;
    });
}

}  // namespace

BrowserLockState browserLockState(const VantryPaths& paths) {
    BrowserLockState state;
    for (const BrowserPolicyPlace& place : browserPolicyPlaces()) {
        state.browsers.push_back({place.browser, isInstalled(paths, place), holdsLock(paths, place)});
    }
    return state;
}

std::string BrowserLockState::description(bool wanted) const {
    std::vector<std::string> locked;
    std::vector<std::string> open;
    std::vector<std::string> lockedOnceInstalled;
    bool everywhere = true;
    for (const Browser& browser : browsers) {
        everywhere = everywhere && browser.locked;
        if (browser.installed) {
            (browser.locked ? locked : open).push_back(browser.name);
        } else if (browser.locked) {
            lockedOnceInstalled.push_back(browser.name);
        }
    }
    std::string text;
    if (!locked.empty()) text = "encrypted DNS locked off in " + joined(locked, ", ");
    if (!open.empty()) text += (text.empty() ? "not locked in " : "; not locked in ") + joined(open, ", ");
    if (text.empty()) {
        text = everywhere && !browsers.empty()
                   ? "no browser found; encrypted DNS locked off for those installed later"
                   : "no browser found";
    } else if (!lockedOnceInstalled.empty()) {
        // The policies stand where a browser not installed yet will read them.
        text += (locked.empty() ? "; locked off in " : ", and in ") + joined(lockedOnceInstalled, ", ") +
                " once installed";
    }
    if (!wanted) text += " (turned off in the settings)";
    return text;
}

}  // namespace vantry
