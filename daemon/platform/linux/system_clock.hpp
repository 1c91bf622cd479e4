#pragma once

#include "daemon/platform/clock.hpp"

namespace vantry {

// The wall clock; sleeping blocks the calling thread.
class SystemClock final : public Clock {
  public:
    Moment now() const override;
    void sleep(Seconds duration) override;
};

}  // namespace vantry
