#include "daemon/commands/refusal_log.hpp"

#include "daemon/base/log.hpp"

namespace vantry {

RefusalLog::RefusalLog(Clock& clock) : _clock(clock) {}

void RefusalLog::note(const std::string& line) {
    summarizeIfDue();
    if (!_minuteStarted) _minuteStarted = _clock.now();
    if (_logged < linesPerMinute) {
        ++_logged;
        log(line);
    } else {
        ++_heldBack;
    }
}

void RefusalLog::summarizeIfDue() {
    if (!_minuteStarted) return;
    const double elapsed = secondsBetween(*_minuteStarted, _clock.now());
    // A clock set back counts as a minute over, so nothing is held back for long.
    if (elapsed >= 0 && elapsed < minute) return;
    if (_heldBack > 0) {
        log("inbox: \u2026 and " + std::to_string(_heldBack) + " more dropped in the last minute");
    }
    _minuteStarted.reset();
    _logged = 0;
    _heldBack = 0;
}

}  // namespace vantry
