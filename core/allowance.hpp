#pragma once

// A daily allowance: minutes a day that a blocked site (with its sub-domains) or a blocked
// application may be opened for without the password. Known by its name: the site's
// canonical domain, or the application's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hashing.hpp"
#include "core/json_coding.hpp"

namespace vantry {

struct Allowance {
    // A day has no more minutes than these to allow.
    static constexpr int64_t mostMinutes = 24 * 60;

    enum class Kind { site, app };

    Kind kind = Kind::site;
    std::string name;  // canonical domain, or the application's name as configured
    int64_t minutes = 0;

    // Exactly one of "site" and "app", and "minutes", are required.
    static Allowance decode(const json::Json& value);
    json::Json encode() const;

    // "site" or "app" with its name, or nothing when the name is not a host name (a site) or is
    // empty after trimming (an application). The minutes are left as given.
    static std::optional<Allowance> named(Kind kind, std::string_view name, int64_t minutes);

    // Whether `target`, as a person types it, names this allowance: a site by its domain, an
    // application by its name in any letter case.
    bool isNamedBy(std::string_view target) const;

    bool operator==(const Allowance&) const = default;
};

// The allowance `target` names, or nothing.
const Allowance* findAllowance(const std::vector<Allowance>& allowances, std::string_view target);

// `allowances` with `allowance` in place of the one of its kind that it names, at the end; without
// any of them when its minutes are 0 or fewer.
std::vector<Allowance> settingAllowance(const std::vector<Allowance>& allowances, const Allowance& allowance);

// Whether going from `before` to `after` gives any allowance more minutes (a new one included):
// that loosens the block. Lowering or removing one only tightens it.
bool loosens(const std::vector<Allowance>& before, const std::vector<Allowance>& after);

}  // namespace vantry

template <>
struct std::hash<vantry::Allowance> {
    size_t operator()(const vantry::Allowance& allowance) const noexcept {
        return vantry::hashFields(static_cast<int>(allowance.kind), allowance.name, allowance.minutes);
    }
};
