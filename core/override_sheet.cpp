/*
 * Keeps the list of changes to break windows and turns it to and from JSON. Both editing methods
 * look an occurrence up the same way, so a delay and an early end gather in one entry, whichever
 * comes first. Editing and pruning change only the list in memory; the caller has to call write to
 * keep the result.
 */
#include "core/override_sheet.hpp"

#include <algorithm>

#include "core/atomic_file.hpp"
#include "core/checked_calendar.hpp"

namespace vantry {

namespace {

// The pointer leads into the vector and is good only until the list next grows or shrinks, so
// callers use it at once and append only when it is null. If a loaded list repeats an occurrence,
// the later entries are left as they are.
BreakOverride* firstEntry(std::vector<BreakOverride>& overrides, const Uuid& windowID,
                          const std::string& dayKey) {
    for (BreakOverride& entry : overrides) {
        if (entry.windowID == windowID && entry.dayKey == dayKey) return &entry;
    }
    return nullptr;
}

}  // namespace

BreakOverride BreakOverride::decode(const json::Json& value) {
    json::requireObject(value);
    BreakOverride entry;
    entry.windowID = json::required<Uuid>(value, "windowID");
    entry.dayKey = json::required<std::string>(value, "dayKey");
    entry.delayMinutes = json::required<int64_t>(value, "delayMinutes");
    entry.endedAt = json::optional<Moment>(value, "endedAt");
    return entry;
}

json::Json BreakOverride::encode() const {
    json::Json object = json::Json::object();
    object["windowID"] = json::fromUuid(windowID);
    object["dayKey"] = dayKey;
    object["delayMinutes"] = delayMinutes;
    if (endedAt) object["endedAt"] = json::fromMoment(*endedAt);
    return object;
}

std::string OverrideSheet::dayKey(Moment moment, const Calendar& calendar) { return calendar.dayKey(moment); }

void OverrideSheet::addDelay(int64_t minutes, const Uuid& windowID, const std::string& dayKey) {
    if (BreakOverride* entry = firstEntry(overrides, windowID, dayKey)) {
        // Delays add up over calls: 10 minutes and then 5 give 15.
        entry->delayMinutes = clampedSum(entry->delayMinutes, minutes);
        return;
    }
    overrides.push_back(BreakOverride{windowID, dayKey, minutes, std::nullopt});
}

void OverrideSheet::endOccurrence(const Uuid& windowID, const std::string& dayKey, Moment at) {
    if (BreakOverride* entry = firstEntry(overrides, windowID, dayKey)) {
        // An end can only move earlier: with 10:30 stored, 10:45 changes nothing and 10:15
        // replaces it, so repeating a call has no further effect.
        entry->endedAt = entry->endedAt ? std::min(*entry->endedAt, at) : at;
        return;
    }
    // The delay of 0 marks an early end alone; a later addDelay finds this entry and adds to it.
    overrides.push_back(BreakOverride{windowID, dayKey, 0, at});
}

void OverrideSheet::prune(Moment now, const Calendar& calendar) {
    const std::optional<Moment> cutoff = checkedAddingDays(calendar, now, -1);
    // When the day before cannot be computed, everything is kept.
    if (!cutoff) return;
    const std::string cutoffKey = dayKey(*cutoff, calendar);
    // Keys are zero-padded with the year first, so text order is date order. With now on
    // 2025-03-05 the cutoff is 2025-03-04: entries of 2025-03-03 go, those of 2025-03-04 stay.
    std::erase_if(overrides, [&](const BreakOverride& entry) { return entry.dayKey < cutoffKey; });
}

OverrideSheet OverrideSheet::load(const std::filesystem::path& file) { return decode(json::parseFile(file)); }

void OverrideSheet::write(const std::filesystem::path& file) const {
    FileAttributes attributes;
    attributes.mode = 0644;
    writeFileAtomically(file, json::encode(encode()), attributes);
}

OverrideSheet OverrideSheet::decode(const json::Json& value) {
    json::requireObject(value);
    OverrideSheet sheet;
    if (const json::Json* list = json::field(value, "overrides")) {
        sheet.overrides = json::asList(*list, BreakOverride::decode);
    }
    return sheet;
}

json::Json OverrideSheet::encode() const {
    json::Json list = json::Json::array();
    for (const BreakOverride& entry : overrides) list.push_back(entry.encode());
    json::Json object = json::Json::object();
    object["overrides"] = std::move(list);
    return object;
}

}  // namespace vantry
