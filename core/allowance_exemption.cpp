#include "core/allowance_exemption.hpp"

#include <algorithm>
#include <string_view>

#include "core/unicode_text.hpp"

namespace vantry {

namespace {

// `domain` is `site` or one of its sub-domains.
bool isWithin(std::string_view domain, std::string_view site) {
    if (domain.size() == site.size()) return domain == site;
    // The dot keeps notexample.com out of example.com: the sizes are 14 and 11, and the character
    // at 14 - 11 - 1 = 2 is "t".
    return domain.size() > site.size() && domain.ends_with(site) &&
           domain[domain.size() - site.size() - 1] == '.';
}

bool isApp(const BlockedApp& app, const Allowance& allowance) {
    return lowercased(app.name) == lowercased(allowance.name);
}

}  // namespace

bool blocks(const Enforcement& decision, const Allowance& allowance) {
    if (allowance.kind == Allowance::Kind::app) {
        return std::any_of(decision.apps.begin(), decision.apps.end(),
                           [&](const BlockedApp& app) { return isApp(app, allowance); });
    }
    return std::any_of(decision.domains->begin(), decision.domains->end(), [&](std::string_view domain) {
        return isWithin(domain, allowance.name) || isWithin(allowance.name, domain);
    });
}

Enforcement exempting(const Enforcement& decision, const std::vector<Allowance>& open) {
    Enforcement result = decision;
    const auto opened = [&](Allowance::Kind kind, const auto& matches) {
        return std::any_of(open.begin(), open.end(), [&](const Allowance& allowance) {
            return allowance.kind == kind && matches(allowance);
        });
    };
    std::erase_if(result.apps, [&](const BlockedApp& app) {
        return opened(Allowance::Kind::app,
                      [&](const Allowance& allowance) { return isApp(app, allowance); });
    });
    const auto siteOpened = [&](std::string_view domain) {
        return opened(Allowance::Kind::site,
                      [&](const Allowance& allowance) { return isWithin(domain, allowance.name); });
    };
    if (std::any_of(decision.domains->begin(), decision.domains->end(), siteOpened)) {
        NameList::Builder kept;
        std::copy_if(decision.domains->begin(), decision.domains->end(), std::back_inserter(kept),
                     [&](std::string_view domain) { return !siteOpened(domain); });
        result.domains = std::make_shared<const NameList>(std::move(kept).inOrder());
    }
    return result;
}

}  // namespace vantry
