#include "daemon/platform/linux/boot_clock.hpp"

#include <sys/timex.h>
#include <time.h>

#include <system_error>

#include "core/atomic_file.hpp"
#include "core/uuid.hpp"

namespace vantry {

Seconds LinuxBootClock::sinceBoot() const {
    // CLOCK_BOOTTIME exists since Linux 2.6.39; with a valid clock id and buffer the call cannot fail.
    struct timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return Seconds(double(now.tv_sec) + double(now.tv_nsec) / 1e9);
}

std::string LinuxBootClock::bootID() const {
    try {
        return parseBootID(readFile(_bootIDFile));
    } catch (const std::system_error&) {
        return {};
    }
}

bool LinuxBootClock::wallClockSynchronised() const {
    // Mode 0 only reads; the kernel sets STA_UNSYNC when the clock is set by hand and until a
    // time service disciplines it.
    struct timex state {};
    if (::adjtimex(&state) == -1) return false;
    return (state.status & STA_UNSYNC) == 0;
}

std::string LinuxBootClock::parseBootID(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const std::optional<Uuid> id = Uuid::parse(text);
    return id ? id->string() : std::string();
}

}  // namespace vantry
