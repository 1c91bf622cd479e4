#include "daemon/config/allowance_openings.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "daemon/base/log.hpp"

namespace vantry {

AllowanceOpenings::AllowanceOpenings(std::filesystem::path file, std::function<Calendar()> calendar)
    : _file(std::move(file)), _calendar(std::move(calendar)) {}

void AllowanceOpenings::load() {
    try {
        _ledger = AllowanceLedger::load(_file);
    } catch (const std::system_error& error) {
        _ledger = AllowanceLedger{};
        if (error.code() != std::errc::no_such_file_or_directory) {
            log("ERROR reading " + _file.string() + ": " + error.code().message() +
                " \u2014 the allowances start the day unspent");
        }
    } catch (const std::exception& error) {
        _ledger = AllowanceLedger{};
        log("ERROR reading " + _file.string() + ": " + error.what() +
            " \u2014 the allowances start the day unspent");
    }
}

AllowanceOpenings::Use AllowanceOpenings::open(const Allowance& allowance, std::optional<int64_t> minutes,
                                               Moment now) {
    AllowanceLedger changed = _ledger;
    Use result{changed.open(allowance, minutes, now, todayKeys(now)), Status::success()};
    if (result.use.result != AllowanceLedger::UseResult::opened) return result;
    std::swap(changed, _ledger);
    if (!(result.stored = persist()).ok()) {
        _ledger = std::move(changed);
        return result;
    }
    const int64_t granted =
        int64_t(std::lround(secondsBetween(result.use.opening.start, result.use.opening.until) / 60));
    log("allowance opened: " + allowance.name + " for " + std::to_string(granted) + " minute(s), until " +
        dateDescription(result.use.opening.until));
    return result;
}

std::optional<AllowanceOpening> AllowanceOpenings::end(std::string_view name, Moment now) {
    std::optional<AllowanceOpening> ended = _ledger.end(name, now);
    if (!ended) return std::nullopt;
    // Kept even when it cannot be written (it only gives back less after a restart): `persist`
    // logs the failure, and the next pass writes the file again.
    static_cast<void>(persist());
    closed(*ended, now);
    return ended;
}

void AllowanceOpenings::settle(Moment now, const std::vector<Calendar>& calendars,
                               const std::vector<Allowance>& configured) {
    _calendars = calendars;
    if (!_calendars.empty()) _ledger.prune(now, _calendars.front());
    std::vector<AllowanceOpening> ended = _ledger.settle(now);
    std::vector<std::string> gone;
    for (const AllowanceOpening& opening : _ledger.openings) {
        const bool configuredStill =
            std::any_of(configured.begin(), configured.end(),
                        [&](const Allowance& entry) { return entry.name == opening.name; });
        if (!configuredStill) gone.push_back(opening.name);
    }
    for (const std::string& name : gone) {
        if (std::optional<AllowanceOpening> opening = _ledger.end(name, now)) ended.push_back(*opening);
    }
    // `persist` logs a failure; the next pass writes the file again.
    if (!ended.empty() || _unsaved) static_cast<void>(persist());
    for (const AllowanceOpening& opening : ended) closed(opening, now);
}

void AllowanceOpenings::spend(const std::vector<std::string>& spending, Moment now) {
    const double since = _lastPass ? secondsBetween(*_lastPass, now) : 0;
    _lastPass = now;
    if (since <= 0) return;
    // A break or a pause spends nothing: time the site or application was free anyway is given back.
    for (const AllowanceOpening& opening : _ledger.openings) {
        if (std::find(spending.begin(), spending.end(), opening.name) == spending.end()) {
            _ledger.addUnblocked(opening.name, int64_t(std::lround(since)));
        }
    }
}

std::vector<AllowanceState> AllowanceOpenings::states(const std::vector<Allowance>& configured,
                                                      Moment now) const {
    std::vector<AllowanceState> result;
    for (const Allowance& allowance : configured) {
        AllowanceState state;
        state.name = allowance.name;
        state.app = allowance.kind == Allowance::Kind::app;
        state.minutesLeft = secondsLeft(allowance, now) / 60;
        if (const AllowanceOpening* opening = _ledger.openingOf(allowance.name))
            state.openUntil = opening->until;
        result.push_back(std::move(state));
    }
    return result;
}

int64_t AllowanceOpenings::secondsLeft(const Allowance& allowance, Moment now) const {
    return _ledger.secondsLeft(allowance, todayKeys(now));
}

std::vector<std::string> AllowanceOpenings::todayKeys(Moment now) const {
    std::vector<std::string> keys;
    if (_calendars.empty()) keys.push_back(_calendar().dayKey(now));
    for (const Calendar& calendar : _calendars) keys.push_back(calendar.dayKey(now));
    return keys;
}

Status AllowanceOpenings::persist() {
    try {
        _ledger.write(_file);
        _unsaved = false;
        return Status::success();
    } catch (const std::system_error& error) {
        _unsaved = true;
        const Status failed = Status::fromErrorCode(error.code());
        log("ERROR writing " + _file.string() + ": " + failed.description());
        return failed;
    }
}

void AllowanceOpenings::closed(const AllowanceOpening& opening, Moment at) {
    log("allowance closed: " + opening.name + " \u2014 " + std::to_string(opening.spentSeconds(at) / 60) +
        " minute(s) spent");
    if (onEnded) onEnded(opening, at);
}

}  // namespace vantry
