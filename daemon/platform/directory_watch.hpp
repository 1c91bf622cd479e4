#pragma once

// What changed among the entries of one directory since the last look, told by the
// system as it happens rather than found by reading the directory back.
// Starting a watch reports failure as false with errno set; a watch that stopped
// telling everything (dropped events, the directory removed or moved) says so.

#include <filesystem>
#include <string>
#include <vector>

#include "core/moment.hpp"

namespace vantry {

class DirectoryWatch {
  public:
    // How an entry changed.
    enum class Kind {
        arrived,  // renamed into the directory (over an entry of that name, or not)
        removed,  // unlinked, or renamed out of the directory
        written,  // created, or written and closed, in place
    };
    struct Change {
        std::string name;
        Kind kind;
    };
    struct Changes {
        std::vector<Change> changes;  // in the order they happened
        // Changes were lost (too many at once), or the directory itself was removed
        // or moved away: the watch has ended and anything may have changed.
        bool lost = false;
    };

    DirectoryWatch() = default;
    ~DirectoryWatch() { close(); }
    DirectoryWatch(DirectoryWatch&& other) noexcept;
    DirectoryWatch& operator=(DirectoryWatch&& other) noexcept;
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Starts watching the entries of `directory` (a link there is not followed),
    // ending any earlier watch; false with errno set.
    bool watch(const std::filesystem::path& directory);
    // Whether a watch is in force.
    bool watching() const { return _fd >= 0; }
    void close();

    // The changes since the last call, without waiting. Nothing when not watching.
    Changes take();
    // Blocks until a change is waiting or `timeout` passed; true when one is waiting.
    // Without a watch it waits out the whole timeout.
    bool waitReady(Seconds timeout) const;

  private:
    int _fd = -1;
};

}  // namespace vantry
