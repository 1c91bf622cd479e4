#pragma once

// The current moment, and sleeping the tick thread.
// Neither operation fails.

#include "core/moment.hpp"

namespace vantry {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Moment now() const = 0;
    virtual void sleep(Seconds duration) = 0;
};

}  // namespace vantry
