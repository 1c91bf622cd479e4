#pragma once

// The pause between two looks into the daemon's outbox while an answer is awaited:
// short at first, since the daemon answers most commands within milliseconds of
// taking them, then longer and longer, since a look that finds nothing costs a
// failed open and a slow answer is not worth more than 20 looks a second.

#include <chrono>

namespace vantry::ctl {

class AnswerWait {
  public:
    // Sleeps until the next look is due, but not past `deadline`.
    void until(std::chrono::steady_clock::time_point deadline);
    // Something happened: the next looks come soon again.
    void restart();

  private:
    static constexpr std::chrono::milliseconds firstPause{2};
    static constexpr std::chrono::milliseconds longestPause{50};

    std::chrono::milliseconds _pause = firstPause;
};

}  // namespace vantry::ctl
