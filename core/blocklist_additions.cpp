#include "core/blocklist_additions.hpp"

#include <limits>
#include <stdexcept>

#include "core/display_text.hpp"
#include "core/unicode_text.hpp"

namespace vantry {

BlocklistAdditions::BlocklistAdditions(StoredConfig& config)
    : _config(config),
      _sitesBefore(config.blocklist.size()),
      _appsBefore(config.appBlocklist.size()),
      _sites(_config.blocklist.size(), PlaceHash{&_config.blocklist}, PlaceEqual{&_config.blocklist}) {
    for (size_t place = 0; place < _config.blocklist.size(); ++place) _sites.insert(uint32_t(place));
    for (const BlockedApp& app : _config.appBlocklist) _apps.insert(applicationKey(app.bundlePath, app.name));
}

BlocklistAdditions::Added BlocklistAdditions::add(const std::vector<std::string>& sites,
                                                  const std::vector<BlockedApp>& apps,
                                                  const NameRefusal& refused) {
    Added added;
    for (const std::string& site : sites) {
        std::optional<std::string> domain = siteDomain(site, SiteUse::block, refused);
        if (!domain || _sites.find(std::string_view(*domain)) != _sites.end()) continue;
        if (_config.blocklist.size() >= std::numeric_limits<uint32_t>::max())
            throw std::length_error("too many sites to add");
        _config.blocklist.push_back(std::move(*domain));
        _sites.insert(uint32_t(_config.blocklist.size() - 1));
        ++added.sites;
    }
    for (const BlockedApp& app : apps) {
        const std::optional<std::string> name = blockableAppName(app, refused);
        if (!name || !_apps.insert(applicationKey(app.bundlePath, *name)).second) continue;
        BlockedApp kept = app;
        kept.name = std::string(prefixCharacters(*name, longestAddedAppName));
        _config.appBlocklist.push_back(std::move(kept));
        ++added.apps;
    }
    return added;
}

BlocklistAdditions::Added BlocklistAdditions::total() const {
    return {_config.blocklist.size() - _sitesBefore, _config.appBlocklist.size() - _appsBefore};
}

void BlocklistAdditions::undo() {
    // Out of the index while the sites it finds them by are still there.
    std::erase_if(_sites, [&](uint32_t place) { return place >= _sitesBefore; });
    _config.blocklist.resize(_sitesBefore);
    _config.appBlocklist.resize(_appsBefore);
    _apps.clear();
    for (const BlockedApp& app : _config.appBlocklist) _apps.insert(applicationKey(app.bundlePath, app.name));
}

}  // namespace vantry
