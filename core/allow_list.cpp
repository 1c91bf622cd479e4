#include "core/allow_list.hpp"

#include <algorithm>

#include "core/hosts_file.hpp"
#include "core/platform_catalog.hpp"

namespace vantry::AllowList {

namespace {

// Second-level labels under which country domains register names (co.uk, com.au, ac.jp).
constexpr std::array<std::string_view, 10> secondLevelLabels = {"ac",  "co", "com", "edu", "go",
                                                                "gov", "ne", "net", "or",  "org"};

}  // namespace

DomainList permittedNames(const std::vector<std::string>& allowlist, bool autoWWW) {
    NameList::Builder names;
    HostsFile::expand(names, allowlist, autoWWW);
    PlatformCatalog::addCompanions(names);
    for (const std::string_view essential : essentialNames) names.push_back(essential);
    return std::make_shared<const NameList>(std::move(names).sortedDistinct());
}

std::string siteOf(std::string_view host) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const size_t last = host.rfind('.');
    if (last == std::string_view::npos || last == 0) return std::string(host);
    const size_t second = host.rfind('.', last - 1);
    if (second == std::string_view::npos) return std::string(host);
    const std::string_view secondLabel = host.substr(second + 1, last - second - 1);
    const bool countryDomain = host.size() - last - 1 == 2;
    if (countryDomain && second > 0 &&
        std::find(secondLevelLabels.begin(), secondLevelLabels.end(), secondLabel) !=
            secondLevelLabels.end()) {
        const size_t third = host.rfind('.', second - 1);
        return std::string(third == std::string_view::npos ? host : host.substr(third + 1));
    }
    return std::string(host.substr(second + 1));
}

std::string statusText(std::string_view status) {
    if (status == "on")
        return "in force \u2014 only the allowed sites, their companions and the machine's essentials "
               "resolve";
    if (status == "unenforceable")
        return "cannot be enforced here \u2014 not every lookup passes the forwarder; the blocklist stays in "
               "force";
    return std::string(status);
}

}  // namespace vantry::AllowList
