#pragma once

// What the daily allowances have spent, kept in its own file next to the overrides: the seconds
// charged to each allowance on each day, and the openings in force. An opening is charged in full
// to the day it starts on when it opens, so that no stop, crash or clock can take back what it
// used; ending it early gives back the rest, and the time within it when its site or application
// was not blocked anyway (a break, a pause) is given back when it ends. Every moment is the
// trusted time, passed in; the days are named by their day keys in the zones in force, the
// current one first, and what was charged to any of them counts for today, so that a changed
// zone starts no new day.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/allowance.hpp"
#include "core/calendar.hpp"
#include "core/json_coding.hpp"
#include "core/moment.hpp"

namespace vantry {

struct AllowanceOpening {
    std::string name;    // the allowance's
    std::string dayKey;  // the day it is charged to: the day it started on
    Moment start{};
    Moment until{};
    // Seconds within it when its site or application was not blocked anyway.
    int64_t unblockedSeconds = 0;

    // Seconds it has used by `at` (at most its end), less the unblocked ones.
    int64_t spentSeconds(Moment at) const;

    // Every key but "unblockedSeconds" is required.
    static AllowanceOpening decode(const json::Json& value);
    json::Json encode() const;
    bool operator==(const AllowanceOpening&) const = default;
};

struct AllowanceCharge {
    std::string dayKey;
    std::string name;
    int64_t seconds = 0;

    // Every key is required.
    static AllowanceCharge decode(const json::Json& value);
    json::Json encode() const;
    bool operator==(const AllowanceCharge&) const = default;
};

struct AllowanceLedger {
    enum class UseResult { opened, alreadyOpen, nothingLeft };
    struct Use {
        UseResult result = UseResult::opened;
        // The new opening, or the one already open.
        AllowanceOpening opening;
    };

    std::vector<AllowanceCharge> charges;
    std::vector<AllowanceOpening> openings;

    // Seconds of `allowance` left for the day `todayKeys` name (never below 0).
    int64_t secondsLeft(const Allowance& allowance, const std::vector<std::string>& todayKeys) const;
    // The opening in force for the allowance of this name, or nothing.
    const AllowanceOpening* openingOf(std::string_view name) const;

    // Opens `allowance` at `now` for `minutes` (all that is left when absent), at most the whole
    // minutes left today, charged to the first of `todayKeys`. Whole seconds are kept of `now`.
    Use open(const Allowance& allowance, std::optional<int64_t> minutes, Moment now,
             const std::vector<std::string>& todayKeys);
    // Ends the opening of `name` at `now`, giving back the rest of it and its unblocked seconds.
    std::optional<AllowanceOpening> end(std::string_view name, Moment now);
    // Ends every opening that is over at `now`, giving back their unblocked seconds. An opening
    // that starts after `now` (the time went back past its start) is over too: it is closed
    // rather than trusted for longer than it was granted.
    std::vector<AllowanceOpening> settle(Moment now);
    // Counts `seconds` of the opening of `name` as unblocked, up to the opening's length.
    void addUnblocked(std::string_view name, int64_t seconds);
    // Drops charges of the days before the day before `now`'s.
    void prune(Moment now, const Calendar& calendar);

    // Throws std::system_error when unreadable, DecodeError when not a ledger.
    static AllowanceLedger load(const std::filesystem::path& file);
    // Atomic write, mode 0644. Throws std::system_error on failure.
    void write(const std::filesystem::path& file) const;

    // Missing lists are empty; one bad entry fails the whole ledger.
    static AllowanceLedger decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const AllowanceLedger&) const = default;

  private:
    AllowanceCharge& chargeOf(const std::string& dayKey, const std::string& name);
    // Gives `seconds` back to the day the opening was charged to.
    void giveBack(const AllowanceOpening& opening, int64_t seconds);
};

}  // namespace vantry
