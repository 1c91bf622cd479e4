#pragma once

// Log lines about single inbox entries, which anyone may create by the thousand:
// the first few of each minute are written, the rest only counted and summed up
// in one line when the minute is over. Tick thread only; nothing here fails.

#include <cstddef>
#include <optional>
#include <string>

#include "core/moment.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

class RefusalLog {
  public:
    static constexpr size_t linesPerMinute = 10;
    static constexpr double minute = 60;

    explicit RefusalLog(Clock& clock);

    // Logs `line`, or counts it when this minute's lines are used up.
    void note(const std::string& line);
    // Logs the summary of the lines held back once their minute is over.
    void summarizeIfDue();

  private:
    Clock& _clock;
    std::optional<Moment> _minuteStarted;
    size_t _logged = 0;
    size_t _heldBack = 0;
};

}  // namespace vantry
