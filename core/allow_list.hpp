#pragma once

// Allow-list focus: during focus, only the listed sites resolve. This module holds
// what the daemon lets through while it is in force — the listed sites with their
// "www." twins and their platforms' companion domains, and the few names the machine
// itself needs to keep working — and the site a refused lookup counts for.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/enforcement.hpp"

namespace vantry::AllowList {

// What the machine needs whatever the user allowed, with their sub-domains: time
// synchronisation (macOS's own servers and the NTP pool that Debian's time services
// ask), the desktop's captive-portal check (macOS and GNOME's network manager; without
// it a hotel or exam-hall network cannot be signed in to), and the operating system's
// update servers (security fixes go on arriving through a long focus window; they are
// nobody's distraction).
inline constexpr std::array<std::string_view, 9> essentialNames = {
    "captive.apple.com", "deb.debian.org",      "nmcheck.gnome.org",
    "pool.ntp.org",      "security.debian.org", "swcdn.apple.com",
    "swscan.apple.com",  "time.apple.com",      "time.euro.apple.com",
};

// The names allow-list focus lets through for `allowlist`: each site normalised (texts
// that are not domains dropped), its "www." twin when `autoWWW`, its platform's companion
// domains, and the essential names; sorted, each once. Every name covers its sub-domains.
DomainList permittedNames(const std::vector<std::string>& allowlist, bool autoWWW);

// The site a refused lookup counts for: the registrable part of `host`, its last two
// labels, or three when the second-last is one of the usual second-level labels under a
// two-letter country domain (example.co.uk). Without a public-suffix list this is an
// approximation, good enough to say which sites were refused. A host of one label or
// two is its own site.
std::string siteOf(std::string_view host);

// What a status report says of allow-list focus as state.json gives it ("on" or
// "unenforceable"; any other text is shown as it is).
std::string statusText(std::string_view status);

}  // namespace vantry::AllowList
