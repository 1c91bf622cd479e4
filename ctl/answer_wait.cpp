#include "ctl/answer_wait.hpp"

#include <algorithm>
#include <thread>

namespace vantry::ctl {

void AnswerWait::until(std::chrono::steady_clock::time_point deadline) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(_pause, deadline - now));
    _pause = std::min(longestPause, _pause * 3 / 2 + std::chrono::milliseconds(1));
}

void AnswerWait::restart() { _pause = firstPause; }

}  // namespace vantry::ctl
