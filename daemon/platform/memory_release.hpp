#pragma once

// How the daemon's freed memory goes back to the system. A large block makes
// buffers of many megabytes that live for one tick (the hosts file's text, the
// lists of a new block); a general-purpose allocator keeps such memory for the
// next allocation, and a daemon that runs for months would hold its busiest
// tick's memory for good.

namespace vantry {

// From now on, large buffers are given back to the system as soon as they are freed.
void releaseLargeBuffersWhenFreed();
// Gives back what is free among the small allocations: after a large list was
// replaced, its many thousand names leave whole pages free between the ones in use.
void returnFreeMemory();

}  // namespace vantry
