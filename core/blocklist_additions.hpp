#pragma once

// Additions to a configuration's blocklists, in place, one batch after another, each
// taking only what is new: the sites normalised and appended after those listed, the
// applications (trimmed, cut to 60 characters, neither protected nor listed yet)
// after the listed ones. Nothing is re-sorted or removed, and every other field is
// left as it is; `undo` takes every addition back. What is listed is indexed once, so
// that a run of batches (a burst of commands, a long list imported in pieces) costs
// what its own names cost, not the whole list again for each, and no copy of the
// configuration is made.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/blocked_app.hpp"
#include "core/command_sanitizing.hpp"
#include "core/stored_config.hpp"

namespace vantry {

class BlocklistAdditions {
  public:
    struct Added {
        size_t sites = 0;
        size_t apps = 0;
        bool any() const { return sites > 0 || apps > 0; }
    };

    // Adds to `config`, which must outlive this and change only through it meanwhile.
    explicit BlocklistAdditions(StoredConfig& config);
    BlocklistAdditions(const BlocklistAdditions&) = delete;
    BlocklistAdditions& operator=(const BlocklistAdditions&) = delete;

    // Room for `sites` more sites: a list grown one site at a time keeps up to as much
    // room again as it holds.
    void reserve(size_t sites) { _config.blocklist.reserve(_config.blocklist.size() + sites); }
    // Sites without a domain and applications that may not be blocked are left out and
    // reported to `refused`, with the reason (see siteDomain, blockableAppName).
    Added add(const std::vector<std::string>& sites, const std::vector<BlockedApp>& apps,
              const NameRefusal& refused = {});
    // What every batch added together.
    Added total() const;
    // Takes every addition back: the lists are as they were before the first.
    void undo();

  private:
    // The listed sites by their place in the blocklist, found by their text: four bytes
    // a site, and no copy of its name.
    struct PlaceHash {
        using is_transparent = void;
        const std::vector<std::string>* sites;
        size_t operator()(uint32_t place) const { return (*this)(std::string_view((*sites)[place])); }
        size_t operator()(std::string_view site) const { return std::hash<std::string_view>{}(site); }
    };
    struct PlaceEqual {
        using is_transparent = void;
        const std::vector<std::string>* sites;
        std::string_view text(uint32_t place) const { return (*sites)[place]; }
        std::string_view text(std::string_view site) const { return site; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return text(a) == text(b);
        }
    };

    StoredConfig& _config;
    const size_t _sitesBefore;
    const size_t _appsBefore;
    std::unordered_set<uint32_t, PlaceHash, PlaceEqual> _sites;
    std::unordered_set<std::string> _apps;  // by application key
};

}  // namespace vantry
