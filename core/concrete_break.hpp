#pragma once

// A break on the time line: one occurrence of a break window (or several merged
// ones) laid onto a calendar day, with the occurrences it was made of.

#include <chrono>
#include <string>
#include <vector>

#include "core/hashing.hpp"
#include "core/moment.hpp"
#include "core/uuid.hpp"

namespace vantry {

// One occurrence of one window: the pair by which a BreakOverride addresses it.
struct BreakSource {
    Uuid windowID;
    std::string dayKey;

    bool operator==(const BreakSource&) const = default;
};

// A start and a positive length; the end is start + duration and is not part of it.
struct DateInterval {
    Moment start{};
    Moment::duration duration{};

    Moment end() const { return start + duration; }
    bool contains(Moment moment) const { return start <= moment && moment < end(); }

    bool operator==(const DateInterval&) const = default;
};

struct ConcreteBreak {
    DateInterval interval;
    std::string name;
    std::vector<BreakSource> sources;  // never empty; in start order of the occurrences merged

    Moment start() const { return interval.start; }
    Moment end() const { return interval.end(); }

    bool operator==(const ConcreteBreak&) const = default;
};

}  // namespace vantry

template <>
struct std::hash<vantry::BreakSource> {
    size_t operator()(const vantry::BreakSource& source) const noexcept {
        return vantry::hashFields(source.windowID, source.dayKey);
    }
};
