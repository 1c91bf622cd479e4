#pragma once

// Turns break windows and overrides into dated breaks, decides the phase at a
// moment and what must be enforced then. The moment and the calendar (with its
// zone) are always passed in; the only state kept between calls is the optional
// memo of the last domain expansion, which a caller deciding every few seconds holds.

#include <optional>
#include <string>
#include <vector>

#include "core/block_rule.hpp"
#include "core/break_window.hpp"
#include "core/calendar.hpp"
#include "core/concrete_break.hpp"
#include "core/enforcement.hpp"
#include "core/moment.hpp"
#include "core/override_sheet.hpp"
#include "core/phase.hpp"
#include "core/sha256.hpp"
#include "core/stored_config.hpp"

namespace vantry::ScheduleEngine {

// The windows laid onto the day before, the day of and the day after `around`,
// with the overrides of each occurrence applied, sorted by start and merged where
// they overlap or touch. Windows or occurrences that cannot be placed are left out.
std::vector<ConcreteBreak> concreteBreaks(const std::vector<BreakWindow>& breaks,
                                          const std::vector<BreakOverride>& overrides, Moment around,
                                          const Calendar& calendar);

// On a break when a dated break holds `at` (its start included, its end not);
// otherwise focus with the first break that starts after `at`, if any.
Phase phase(Moment at, const std::vector<BreakWindow>& breaks, const std::vector<BreakOverride>& overrides,
            const Calendar& calendar);

// Whether a rule's timing is in force. A rule's own windows ignore break overrides.
bool isActive(const RuleTiming& timing, Moment at, const Phase& phase, const Calendar& calendar);

// The sorted, expanded and companion-widened names of the last few site lists
// given, kept while later calls give the same lists. Normalising, expanding and
// sorting a blocklist of many thousand names is the costly part of a decision, and
// the lists that apply change only with the configuration, a break or a rule. One
// memo serves every decision a caller makes and the configured sites alike: the
// same lists then give the very same list, held once.
class ExpansionMemo {
  public:
    // The expansions kept: what focus blocks, every configured site, and one more
    // (a decision at a second clock or in a second zone, a rule's window).
    static constexpr size_t kept = 3;

    using Lists = std::vector<const std::vector<std::string>*>;

    DomainList domains(const Lists& lists, bool autoWWW);
    // Lets go of the lists that nobody but the memo holds any more: a list replaced by a
    // change of the configuration would otherwise stay in memory until pushed out.
    void forgetUnused();
    // The configuration the lists live in, by a number that changes with every change of
    // it: while it stays the same, lists given before (known by where they are) are taken
    // as unchanged, and not read again. Without it every call reads all of its lists,
    // which at a hundred thousand sites is most of a tick.
    void useVersion(uint64_t version);

  private:
    // The lists are known by a digest of their names: a copy of a blocklist of many
    // thousand names would be held for nothing but the comparison.
    struct Entry {
        Sha256::Digest digest;
        DomainList domains;
    };
    // Lists given under the current version, by where they are, and what they gave.
    struct Seen {
        Lists lists;
        bool autoWWW;
        std::weak_ptr<const NameList> domains;
    };
    // By the digest of the lists' names: the list made before for the same names, or a new one.
    DomainList lookUp(const Lists& lists, bool autoWWW);
    static Sha256::Digest digestOf(const Lists& lists, bool autoWWW);
    static DomainList expansion(const Lists& lists, bool autoWWW);

    std::vector<Entry> _entries;  // the most recently used first
    std::optional<uint64_t> _version;
    std::vector<Seen> _seen;
};

// The phase plus the domains and applications to block at `at`: nothing while
// paused or unconfigured; the base lists in focus; active enabled rules always.
Enforcement enforcement(Moment at, const StoredConfig& config, const std::vector<BreakOverride>& overrides,
                        std::optional<Moment> pausedUntil, const Calendar& calendar);
// The same, expanding the sites through `memo`.
Enforcement enforcement(Moment at, const StoredConfig& config, const std::vector<BreakOverride>& overrides,
                        std::optional<Moment> pausedUntil, const Calendar& calendar, ExpansionMemo& memo);

// Every site of the configuration, blocked at the moment or not: the blocklist and
// the sites of every rule, expanded as a decision expands them, through `memo`.
DomainList configuredDomains(const StoredConfig& config, ExpansionMemo& memo);

}  // namespace vantry::ScheduleEngine
