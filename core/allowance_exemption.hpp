#pragma once

// What an open allowance takes out of a decision: its site with every sub-domain, or its
// application. Everything else the decision blocks stays blocked.

#include <vector>

#include "core/allowance.hpp"
#include "core/enforcement.hpp"

namespace vantry {

// Whether `decision` blocks the allowance's site (the site itself, a domain covering it or one of
// its sub-domains) or its application.
bool blocks(const Enforcement& decision, const Allowance& allowance);

// `decision` without the sites and applications of the `open` allowances. The domain list is
// handed on unchanged when no site leaves it.
Enforcement exempting(const Enforcement& decision, const std::vector<Allowance>& open);

}  // namespace vantry
