#pragma once

// Maps a queried host name to the configured site it counts for, so that
// sub-domains, "www." twins and a platform's companion domains (its content
// networks, short links) all count towards the site the user listed. The first
// site that claims a domain keeps it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/domain_index.hpp"
#include "core/domain_set.hpp"
#include "core/stored_config.hpp"

namespace vantry {

class SiteIndex {
  public:
    SiteIndex() = default;
    // Indexes the sites in order; texts that are not domains are skipped.
    explicit SiteIndex(const std::vector<std::string>& sites);
    // The blocklist, then the websites of every rule in order, enabled or not.
    explicit SiteIndex(const StoredConfig& config);

    // The site of the domain covering the host (itself or the longest listed
    // parent, compared in lower case), or nothing.
    std::optional<std::string> siteForHost(std::string_view host) const;
    // The site of an http(s) URL's host, or nothing.
    std::optional<std::string> siteForURL(std::string_view url) const;

    // The host without one leading "www.".
    static std::string displayName(std::string_view host);

    // The same sites listed in the same order, with the same claims.
    bool operator==(const SiteIndex& other) const;

  private:
    using HostMap = std::unordered_map<std::string, std::string, TransparentStringHash, std::equal_to<>>;

    // Indexes the sites of `texts`, in order.
    void index(const std::vector<const std::vector<std::string>*>& texts);
    // The site that claimed exactly this domain, if one did, counting only the sites
    // listed before `before` (all of them when left out).
    std::optional<std::string_view> claimant(std::string_view domain, size_t before = SIZE_MAX) const;

    // A site claims its name and its "www." twin; those claims are held once, as the
    // site's name in `_sites` (in the order listed; the index finds a name's first
    // listing), since a list of many thousand sites would otherwise be held three times
    // over. Every other claim, and a claim that an earlier one keeps from a site's name
    // or twin, is written out in `_claims`, which is looked at first.
    DomainIndex _sites;
    HostMap _claims;
};

}  // namespace vantry
