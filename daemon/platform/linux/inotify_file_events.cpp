#include "daemon/platform/linux/inotify_file_events.hpp"

#include <algorithm>
#include <chrono>

namespace vantry {

bool InotifyFileEvents::watch(const std::filesystem::path& directory, const std::string& prefix) {
    _prefix = prefix;
    return _watch.watch(directory);
}

bool InotifyFileEvents::wait(Seconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    while (true) {
        const Seconds left = deadline - Clock::now();
        if (left.count() <= 0) return false;
        // Woken early (a signal) or not: the time left decides, at the top.
        if (!_watch.waitReady(left)) continue;
        const DirectoryWatch::Changes changes = _watch.take();
        // Only an entry moved in is complete: one created in place may still be written,
        // and the removals are mostly our own.
        if (changes.lost || std::ranges::any_of(changes.changes, [&](const DirectoryWatch::Change& change) {
                return change.kind == DirectoryWatch::Kind::arrived && change.name.starts_with(_prefix);
            })) {
            return true;
        }
    }
}

}  // namespace vantry
