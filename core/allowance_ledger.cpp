#include "core/allowance_ledger.hpp"

#include <algorithm>
#include <cmath>

#include "core/atomic_file.hpp"
#include "core/checked_calendar.hpp"

namespace vantry {

namespace {

int64_t wholeSecondsBetween(Moment from, Moment to) {
    // Rounds down, below zero too: 1199.5 seconds count as 1199, and -0.5 as -1.
    return static_cast<int64_t>(std::floor(secondsBetween(from, to)));
}

}  // namespace

int64_t AllowanceOpening::spentSeconds(Moment at) const {
    const int64_t used = wholeSecondsBetween(start, std::min(at, until));
    // An opening from 10:00 to 10:30 asked at 10:10 with 120 unblocked seconds has spent 600 - 120
    // = 480. A moment before the start would give a negative number, hence the floor of 0.
    return std::max<int64_t>(0, used - unblockedSeconds);
}

AllowanceOpening AllowanceOpening::decode(const json::Json& value) {
    json::requireObject(value);
    AllowanceOpening opening;
    opening.name = json::required<std::string>(value, "name");
    opening.dayKey = json::required<std::string>(value, "dayKey");
    opening.start = json::required<Moment>(value, "start");
    opening.until = json::required<Moment>(value, "until");
    opening.unblockedSeconds = json::optional<int64_t>(value, "unblockedSeconds").value_or(0);
    return opening;
}

json::Json AllowanceOpening::encode() const {
    json::Json object = json::Json::object();
    object["name"] = name;
    object["dayKey"] = dayKey;
    object["start"] = json::fromMoment(start);
    object["until"] = json::fromMoment(until);
    object["unblockedSeconds"] = unblockedSeconds;
    return object;
}

AllowanceCharge AllowanceCharge::decode(const json::Json& value) {
    json::requireObject(value);
    return AllowanceCharge{json::required<std::string>(value, "dayKey"),
                           json::required<std::string>(value, "name"),
                           json::required<int64_t>(value, "seconds")};
}

json::Json AllowanceCharge::encode() const {
    json::Json object = json::Json::object();
    object["dayKey"] = dayKey;
    object["name"] = name;
    object["seconds"] = seconds;
    return object;
}

int64_t AllowanceLedger::secondsLeft(const Allowance& allowance,
                                     const std::vector<std::string>& todayKeys) const {
    int64_t spent = 0;
    for (const AllowanceCharge& charge : charges) {
        if (charge.name != allowance.name) continue;
        if (std::find(todayKeys.begin(), todayKeys.end(), charge.dayKey) == todayKeys.end()) continue;
        // Charges under several of today's keys are not added up; the largest counts. With 30
        // minutes allowed and 600 and 900 seconds charged under two keys, 1800 - 900 = 900 are
        // left.
        spent = std::max(spent, charge.seconds);
    }
    // Lowering the allowance after it was used can put the charge above the total, which reads as
    // nothing left.
    return std::max<int64_t>(0, clampedSum(allowance.minutes * 60, -spent));
}

const AllowanceOpening* AllowanceLedger::openingOf(std::string_view name) const {
    const auto found = std::find_if(openings.begin(), openings.end(),
                                    [&](const AllowanceOpening& opening) { return opening.name == name; });
    return found == openings.end() ? nullptr : &*found;
}

AllowanceLedger::Use AllowanceLedger::open(const Allowance& allowance, std::optional<int64_t> minutes,
                                           Moment now, const std::vector<std::string>& todayKeys) {
    if (const AllowanceOpening* open = openingOf(allowance.name)) return {UseResult::alreadyOpen, *open};
    // Spent by the second, so that the whole allowance can be used: the last part of a minute too.
    const int64_t left = secondsLeft(allowance, todayKeys);
    if (left <= 0 || todayKeys.empty()) return {UseResult::nothingLeft, {}};
    const int64_t asked = minutes ? std::min<int64_t>(*minutes, Allowance::mostMinutes) * 60 : left;
    const int64_t granted = std::min(asked, left);
    AllowanceOpening opening;
    opening.name = allowance.name;
    opening.dayKey = todayKeys.front();
    opening.start = std::chrono::floor<std::chrono::seconds>(now);
    opening.until = opening.start + std::chrono::seconds(granted);
    AllowanceCharge& charge = chargeOf(opening.dayKey, opening.name);
    charge.seconds = clampedSum(charge.seconds, granted);
    openings.push_back(opening);
    return {UseResult::opened, opening};
}

std::optional<AllowanceOpening> AllowanceLedger::end(std::string_view name, Moment now) {
    const auto found = std::find_if(openings.begin(), openings.end(),
                                    [&](const AllowanceOpening& opening) { return opening.name == name; });
    if (found == openings.end()) return std::nullopt;
    // Copied first, because erasing destroys the element.
    AllowanceOpening opening = *found;
    openings.erase(found);
    // A time before the start counts as the start, so the whole grant goes back; a time past the
    // end leaves only the unblocked seconds to return.
    const Moment endedAt = std::clamp(now, opening.start, opening.until);
    // For 30 minutes ended after 10, with 120 seconds unblocked, 1200 + 120 = 1320 go back and 480
    // of the 1800 stay charged.
    giveBack(opening, clampedSum(wholeSecondsBetween(endedAt, opening.until), opening.unblockedSeconds));
    opening.until = endedAt;
    return opening;
}

std::vector<AllowanceOpening> AllowanceLedger::settle(Moment now) {
    std::vector<AllowanceOpening> ended;
    std::vector<AllowanceOpening> open;
    for (AllowanceOpening& opening : openings) {
        // The end itself is no longer part of the opening. When the time is before the start, the
        // grant stays charged apart from the unblocked seconds, unlike in end().
        if (now >= opening.until || now < opening.start) {
            // Has to come before the move, since giveBack() needs the opening's name and day key.
            giveBack(opening, opening.unblockedSeconds);
            ended.push_back(std::move(opening));
        } else {
            open.push_back(std::move(opening));
        }
    }
    openings = std::move(open);
    return ended;
}

void AllowanceLedger::addUnblocked(std::string_view name, int64_t seconds) {
    for (AllowanceOpening& opening : openings) {
        if (opening.name != name) continue;
        const int64_t length = wholeSecondsBetween(opening.start, opening.until);
        // Held within the length, so that repeated reports cannot give back more than the opening
        // was charged.
        opening.unblockedSeconds =
            std::clamp<int64_t>(clampedSum(opening.unblockedSeconds, seconds), 0, length);
    }
}

void AllowanceLedger::prune(Moment now, const Calendar& calendar) {
    const std::optional<Moment> dayBefore = checkedAddingDays(calendar, now, -1);
    // When the day before cannot be worked out, no charge is dropped.
    if (!dayBefore) return;
    const std::string oldestKept = calendar.dayKey(*dayBefore);
    // Day keys are compared as text, so this relies on their sorting in date order.
    std::erase_if(charges, [&](const AllowanceCharge& charge) { return charge.dayKey < oldestKept; });
}

AllowanceLedger AllowanceLedger::load(const std::filesystem::path& file) {
    return decode(json::parseFile(file));
}

void AllowanceLedger::write(const std::filesystem::path& file) const {
    FileAttributes attributes;
    attributes.mode = 0644;
    writeFileAtomically(file, json::encode(encode()), attributes);
}

AllowanceLedger AllowanceLedger::decode(const json::Json& value) {
    json::requireObject(value);
    AllowanceLedger ledger;
    if (const json::Json* list = json::field(value, "charges"))
        ledger.charges = json::asList(*list, AllowanceCharge::decode);
    if (const json::Json* list = json::field(value, "openings"))
        ledger.openings = json::asList(*list, AllowanceOpening::decode);
    return ledger;
}

json::Json AllowanceLedger::encode() const {
    json::Json object = json::Json::object();
    object["charges"] = json::encodedList(charges);
    object["openings"] = json::encodedList(openings);
    return object;
}

// Finds the entry for this day and name or appends one at zero. Appending can move the vector's
// elements, which makes earlier references and pointers into `charges` invalid.
AllowanceCharge& AllowanceLedger::chargeOf(const std::string& dayKey, const std::string& name) {
    for (AllowanceCharge& charge : charges) {
        if (charge.dayKey == dayKey && charge.name == name) return charge;
    }
    return charges.emplace_back(AllowanceCharge{dayKey, name, 0});
}

void AllowanceLedger::giveBack(const AllowanceOpening& opening, int64_t seconds) {
    if (seconds <= 0) return;
    // The opening's own day gets the seconds, even when it ends after midnight. If that charge was
    // already pruned, a new entry at zero is made and stays at zero.
    AllowanceCharge& charge = chargeOf(opening.dayKey, opening.name);
    charge.seconds = std::max<int64_t>(0, charge.seconds - seconds);
}

}  // namespace vantry
