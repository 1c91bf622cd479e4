/*
 * Holds one day's counters, adds records together and converts them to and from JSON. Adding goes
 * through one clamped sum for plain numbers and for the values of the per-name maps, and merging
 * is a copy followed by that addition. Decoding fills gaps with defaults, so a record that lacks
 * some counters still loads as long as it names its day. A new counter has to be entered in the
 * emptiness test, the addition, the decoder and the encoder, or it is lost in one of them.
 */
#include "core/daily_stats.hpp"

#include <utility>

#include "core/checked_calendar.hpp"

namespace vantry {

namespace {

DailyStats::Counts decodeCounts(const json::Json& value) {
    if (!value.is_object()) throw json::DecodeError("expected an object of counts");
    DailyStats::Counts counts;
    for (const auto& [key, member] : value.items()) counts.emplace(key, json::as<int64_t>(member));
    return counts;
}

// Absence and a wrong shape stay apart: a missing key gives nothing, which the decoder turns into
// an empty map, while a value that is not an object throws.
std::optional<DailyStats::Counts> optionalCounts(const json::Json& object, std::string_view key) {
    const json::Json* value = json::field(object, key);
    if (value == nullptr) return std::nullopt;
    return decodeCounts(*value);
}

json::Json encodeCounts(const DailyStats::Counts& counts) {
    json::Json object = json::Json::object();
    for (const auto& [key, count] : counts) object[key] = count;
    return object;
}

}  // namespace

// Inside the parentheses the names mean the parameters, which hide the fields, so each string is
// moved from the argument into the field.
DailyStats::DailyStats(std::string day, std::string deviceID, Moment updatedAt)
    : day(std::move(day)), deviceID(std::move(deviceID)), updatedAt(updatedAt) {}

// Maps are tested for entries, not for their sums, so a name with a count of 0 still makes the
// record non-empty. The day, device, version and update moment play no part.
bool DailyStats::isEmpty() const {
    return blockedConnections.empty() && tabsClosed.empty() && appsQuit.empty() &&
           breakSamplesOnBlocked.empty() && allowanceSeconds.empty() && focusSeconds == 0 &&
           breakSeconds == 0 && pausedSeconds == 0 && postponements == 0 && pauses == 0 &&
           breaksEndedEarly == 0 && breakSamples == 0;
}

// Every map is replaced by a newly built sum, so adding a record to itself works and doubles its
// counts.
void DailyStats::add(const DailyStats& other) {
    blockedConnections = summed(blockedConnections, other.blockedConnections);
    tabsClosed = summed(tabsClosed, other.tabsClosed);
    appsQuit = summed(appsQuit, other.appsQuit);
    breakSamplesOnBlocked = summed(breakSamplesOnBlocked, other.breakSamplesOnBlocked);
    allowanceSeconds = summed(allowanceSeconds, other.allowanceSeconds);
    focusSeconds = clampedSum(focusSeconds, other.focusSeconds);
    breakSeconds = clampedSum(breakSeconds, other.breakSeconds);
    pausedSeconds = clampedSum(pausedSeconds, other.pausedSeconds);
    postponements = clampedSum(postponements, other.postponements);
    postponedMinutes = clampedSum(postponedMinutes, other.postponedMinutes);
    pauses = clampedSum(pauses, other.pauses);
    breaksEndedEarly = clampedSum(breaksEndedEarly, other.breaksEndedEarly);
    breakSamples = clampedSum(breakSamples, other.breakSamples);
    // Taking the later moment keeps the result independent of the order in which records are
    // added.
    if (other.updatedAt > updatedAt) updatedAt = other.updatedAt;
}

std::optional<DailyStats> DailyStats::merged(const DailyStats& a, const DailyStats& b) {
    if (a.day != b.day) return std::nullopt;
    // The copy starts from the first record, so its device and version survive. Swapping the
    // arguments gives the same counts but may give another device. With 600 and 300 focus seconds
    // the sum holds 900.
    DailyStats sum = a;
    sum.add(b);
    return sum;
}

DailyStats::Counts DailyStats::summed(const Counts& a, const Counts& b) {
    Counts result = a;
    for (const auto& [key, count] : b) {
        // Indexing creates a missing name with 0, so one line serves both cases: {x: 2} plus {x:
        // 3, y: 1} gives {x: 5, y: 1}. The reference writes the sum back into the map.
        int64_t& slot = result[key];
        slot = clampedSum(slot, count);
    }
    return result;
}

DailyStats DailyStats::decode(const json::Json& value) {
    DailyStats stats;
    // The day has no usable default, because merging compares it to decide whether two records
    // belong together.
    stats.day = json::required<std::string>(value, "day");
    // A record without a version counts as the current one. A different stored number is kept as
    // read and written back unchanged by the encoder.
    stats.schemaVersion = json::optional<int64_t>(value, "schemaVersion").value_or(currentSchemaVersion);
    stats.deviceID = json::optional<std::string>(value, "deviceID").value_or("");
    stats.blockedConnections = optionalCounts(value, "blockedConnections").value_or(Counts{});
    stats.tabsClosed = optionalCounts(value, "tabsClosed").value_or(Counts{});
    stats.appsQuit = optionalCounts(value, "appsQuit").value_or(Counts{});
    stats.focusSeconds = json::optional<int64_t>(value, "focusSeconds").value_or(0);
    stats.breakSeconds = json::optional<int64_t>(value, "breakSeconds").value_or(0);
    stats.pausedSeconds = json::optional<int64_t>(value, "pausedSeconds").value_or(0);
    stats.postponements = json::optional<int64_t>(value, "postponements").value_or(0);
    stats.postponedMinutes = json::optional<int64_t>(value, "postponedMinutes").value_or(0);
    stats.pauses = json::optional<int64_t>(value, "pauses").value_or(0);
    stats.breaksEndedEarly = json::optional<int64_t>(value, "breaksEndedEarly").value_or(0);
    stats.breakSamples = json::optional<int64_t>(value, "breakSamples").value_or(0);
    stats.breakSamplesOnBlocked = optionalCounts(value, "breakSamplesOnBlocked").value_or(Counts{});
    stats.allowanceSeconds = optionalCounts(value, "allowanceSeconds").value_or(Counts{});
    // A record without a moment gets the epoch, so in an addition it gives way to any later update
    // time.
    stats.updatedAt = json::optional<Moment>(value, "updatedAt").value_or(Moment{});
    return stats;
}

json::Json DailyStats::encode() const {
    json::Json object = json::Json::object();
    object["schemaVersion"] = schemaVersion;
    object["day"] = day;
    object["deviceID"] = deviceID;
    object["blockedConnections"] = encodeCounts(blockedConnections);
    object["tabsClosed"] = encodeCounts(tabsClosed);
    object["appsQuit"] = encodeCounts(appsQuit);
    object["focusSeconds"] = focusSeconds;
    object["breakSeconds"] = breakSeconds;
    object["pausedSeconds"] = pausedSeconds;
    object["postponements"] = postponements;
    object["postponedMinutes"] = postponedMinutes;
    object["pauses"] = pauses;
    object["breaksEndedEarly"] = breaksEndedEarly;
    object["breakSamples"] = breakSamples;
    object["breakSamplesOnBlocked"] = encodeCounts(breakSamplesOnBlocked);
    // Leaving the key out loses nothing, since the decoder reads a missing one as an empty map.
    if (!allowanceSeconds.empty()) object["allowanceSeconds"] = encodeCounts(allowanceSeconds);
    object["updatedAt"] = json::fromMoment(updatedAt);
    return object;
}

}  // namespace vantry
