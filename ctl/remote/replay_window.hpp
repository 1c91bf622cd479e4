#pragma once

// The ids of the remote commands a device has taken, kept on disk, so that no command is
// carried out twice: not when the broker delivers it again, not when someone re-publishes
// it, not after a restart. An id is kept while a command of its date could still be fresh
// (RemoteCommandPolicy::isStale); an older one would be refused as stale anyway.

#include <filesystem>
#include <map>
#include <string>

#include "core/moment.hpp"

namespace vantry::ctl {

class ReplayWindow {
  public:
    // Reads the ids kept in `file`; none when it does not exist. Throws std::runtime_error
    // when it exists but cannot be read or is not such a list: forgetting the ids could let
    // a command be carried out twice, so the agent does not start without them.
    explicit ReplayWindow(std::filesystem::path file);

    bool seen(const std::string& id) const;
    // Keeps the id, on disk before returning; call it before carrying the command out.
    // Drops the ids too old to matter at `now`. Throws std::system_error when the file cannot
    // be written, and then the command must not be carried out.
    void record(const std::string& id, Moment createdAt, Moment now);

    size_t size() const { return _ids.size(); }

  private:
    std::filesystem::path _file;
    std::map<std::string, Moment> _ids;  // id → the command's createdAt
};

}  // namespace vantry::ctl
