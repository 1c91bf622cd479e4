#pragma once

// What must be blocked at one moment: the phase, the domains (canonical, distinct,
// sorted) and the applications (distinct, in first-seen order).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/blocked_app.hpp"
#include "core/moment.hpp"
#include "core/name_list.hpp"
#include "core/phase.hpp"

namespace vantry {

using DomainList = std::shared_ptr<const NameList>;

struct Enforcement {
    Phase phase;
    // Why nothing may be blocked: no configuration yet, or a pause in force. The
    // phase stays the schedule's either way.
    bool configured = false;
    std::optional<Moment> pausedUntil;  // present only while the pause is in force
    // Shared and never changed once made: a blocklist can hold many thousand names,
    // and at steady state every decision hands over the same list. Never null.
    DomainList domains = std::make_shared<const NameList>();
    std::vector<BlockedApp> apps;
    // While allow-list focus is in force: the only names that may resolve (each with its
    // sub-domains), sorted. Null otherwise.
    DomainList allowed;

    bool operator==(const Enforcement& other) const {
        return phase == other.phase && configured == other.configured && pausedUntil == other.pausedUntil &&
               *domains == *other.domains && apps == other.apps &&
               (allowed == other.allowed || (allowed && other.allowed && *allowed == *other.allowed));
    }
};

// The names of two sorted lists of distinct names, sorted. When one holds the other,
// that list itself is handed on: at steady state nothing is copied.
DomainList domainUnion(const DomainList& first, const DomainList& second);

// What makes two blocked applications the same one: the lower-cased bundle path, else the lower-cased name.
std::string blockedAppKey(const BlockedApp& app);

// The stricter of two decisions (the same configuration judged in two ways): the domains blocked in
// either, the applications of either (the first's, then the second's of other keys), configured when
// either is, paused only while both are (until the earlier end), and the first's phase; the allow list of
// either (the same configuration allows the same names). The domains are their `domainUnion`, so
// deciding twice at steady state copies nothing.
Enforcement stricter(const Enforcement& first, const Enforcement& second);

}  // namespace vantry
