#pragma once

#include "daemon/platform/directory_watch.hpp"
#include "daemon/platform/file_events.hpp"

namespace vantry {

// Arrivals told by inotify, through the directory watch; waiting is a poll on its descriptor.
class InotifyFileEvents final : public FileEvents {
  public:
    bool watch(const std::filesystem::path& directory, const std::string& prefix) override;
    bool watching() const override { return _watch.watching(); }
    bool wait(Seconds timeout) override;

  private:
    DirectoryWatch _watch;
    std::string _prefix;
};

}  // namespace vantry
