#pragma once

// One day's statistics: blocked connection-minutes per site, terminated
// applications, seconds in each phase and the counts of the schedule commands.
// The recorder keeps one per calendar day as "daemon-<day key>.json".

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json_coding.hpp"
#include "core/moment.hpp"

namespace vantry {

struct DailyStats {
    // Per-name counts; a JSON object whose members are the names.
    using Counts = std::map<std::string, int64_t>;

    static constexpr int64_t currentSchemaVersion = 1;
    // Seconds that one sample of the sample counts stands for.
    static constexpr int64_t sampleInterval = 10;

    int64_t schemaVersion = currentSchemaVersion;
    std::string day;
    std::string deviceID;
    Counts blockedConnections;
    Counts tabsClosed;
    Counts appsQuit;
    int64_t focusSeconds = 0;
    int64_t breakSeconds = 0;
    int64_t pausedSeconds = 0;
    int64_t postponements = 0;
    int64_t postponedMinutes = 0;
    int64_t pauses = 0;
    int64_t breaksEndedEarly = 0;
    int64_t breakSamples = 0;
    Counts breakSamplesOnBlocked;
    // Seconds spent of each daily allowance, by its name, charged to the day an opening started.
    // Written only when there are some, so the records of days without them stay as they were.
    Counts allowanceSeconds;
    Moment updatedAt{};  // 1970-01-01 00:00:00 UTC until first written

    DailyStats() = default;
    // An empty record for a day.
    DailyStats(std::string day, std::string deviceID, Moment updatedAt);

    // Nothing worth showing: no map entries and every count 0 (postponedMinutes
    // is never raised without postponements, so it is not consulted).
    bool isEmpty() const;
    // Adds the other record's counts into this one; keeps this record's version,
    // day and device and takes the later of the two update moments. Sums stop at
    // the ends of the signed 64-bit range (only hand-edited files get near them).
    void add(const DailyStats& other);

    // The sum of two records of the same day; absent for different days.
    static std::optional<DailyStats> merged(const DailyStats& a, const DailyStats& b);
    // Every key of both maps, values added (a missing key counts as 0).
    static Counts summed(const Counts& a, const Counts& b);

    // Missing keys take their defaults, except "day", which is required.
    static DailyStats decode(const json::Json& value);
    // Every key, always.
    json::Json encode() const;

    bool operator==(const DailyStats&) const = default;
};

}  // namespace vantry
