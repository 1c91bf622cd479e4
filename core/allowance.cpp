#include "core/allowance.hpp"

#include <algorithm>

#include "core/hosts_file.hpp"
#include "core/unicode_text.hpp"

namespace vantry {

Allowance Allowance::decode(const json::Json& value) {
    json::requireObject(value);
    const std::optional<std::string> site = json::optional<std::string>(value, "site");
    const std::optional<std::string> app = json::optional<std::string>(value, "app");
    // Equal answers mean that both keys are present or both are missing, and either is refused.
    if (site.has_value() == app.has_value())
        throw json::DecodeError("an allowance names one site or one app");
    Allowance allowance;
    allowance.kind = site ? Kind::site : Kind::app;
    allowance.name = site ? *site : *app;
    allowance.minutes = json::required<int64_t>(value, "minutes");
    return allowance;
}

json::Json Allowance::encode() const {
    json::Json object = json::Json::object();
    object[kind == Kind::site ? "site" : "app"] = name;
    object["minutes"] = minutes;
    return object;
}

std::optional<Allowance> Allowance::named(Kind kind, std::string_view name, int64_t minutes) {
    Allowance allowance;
    allowance.kind = kind;
    allowance.minutes = minutes;
    if (kind == Kind::site) {
        std::optional<std::string> domain = HostsFile::normalizeDomain(name);
        if (!domain) return std::nullopt;
        allowance.name = std::move(*domain);
    } else {
        allowance.name = std::string(trimmingWhitespaceAndNewlines(name));
        if (allowance.name.empty()) return std::nullopt;
    }
    return allowance;
}

bool Allowance::isNamedBy(std::string_view target) const {
    if (kind == Kind::site) {
        const std::optional<std::string> domain = HostsFile::normalizeDomain(target);
        return domain && *domain == name;
    }
    // The stored application name keeps its configured letter case, so both sides are lowered
    // here.
    return lowercased(trimmingWhitespaceAndNewlines(target)) == lowercased(name);
}

const Allowance* findAllowance(const std::vector<Allowance>& allowances, std::string_view target) {
    // A name that is both a configured site and an application's name means the site.
    for (const Allowance::Kind kind : {Allowance::Kind::site, Allowance::Kind::app}) {
        const auto found =
            std::find_if(allowances.begin(), allowances.end(), [&](const Allowance& allowance) {
                return allowance.kind == kind && allowance.isNamedBy(target);
            });
        // The pointer leads into the caller's vector and holds only until that vector changes.
        if (found != allowances.end()) return &*found;
    }
    return nullptr;
}

std::vector<Allowance> settingAllowance(const std::vector<Allowance>& allowances,
                                        const Allowance& allowance) {
    std::vector<Allowance> result = allowances;
    std::erase_if(result, [&](const Allowance& existing) {
        return existing.kind == allowance.kind && existing.isNamedBy(allowance.name);
    });
    if (allowance.minutes > 0) result.push_back(allowance);
    return result;
}

bool loosens(const std::vector<Allowance>& before, const std::vector<Allowance>& after) {
    return std::any_of(after.begin(), after.end(), [&](const Allowance& allowance) {
        // An entry without minutes opens nothing, so adding one is no loosening.
        if (allowance.minutes <= 0) return false;
        const auto old = std::find_if(before.begin(), before.end(), [&](const Allowance& previous) {
            return previous.kind == allowance.kind && previous.isNamedBy(allowance.name);
        });
        // Going from 30 to 45 minutes loosens, from 45 to 30 does not, and a new entry of 10 does.
        return old == before.end() || allowance.minutes > old->minutes;
    });
}

}  // namespace vantry
