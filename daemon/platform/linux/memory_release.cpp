#include "daemon/platform/memory_release.hpp"

#include <malloc.h>

namespace vantry {

void releaseLargeBuffersWhenFreed() {
    // glibc raises its threshold for mapping a buffer of its own to the size of
    // the largest one freed (up to 32 MiB), after which buffers of megabytes come
    // from the heap and stay there. A fixed threshold keeps every buffer from
    // 128 KiB up in a mapping of its own, unmapped when it is freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void returnFreeMemory() { malloc_trim(0); }

}  // namespace vantry
