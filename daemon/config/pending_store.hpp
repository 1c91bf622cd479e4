#pragma once

// The loosening commands accepted under a cooling-off delay, in memory and in their file
// (pending.json in the support directory). A request is on disk before it is answered, and
// off it before it is carried out, so that a restart neither loses an accepted request nor
// carries one out twice, and its moment is kept as it was accepted. A change that cannot be
// written is not made. Tick thread only.

#include <filesystem>
#include <vector>

#include "core/moment.hpp"
#include "core/pending_request.hpp"
#include "daemon/base/status.hpp"

namespace vantry {

class PendingStore {
  public:
    explicit PendingStore(std::filesystem::path file);

    // Reads the file; a file that cannot be read or decoded (logged) holds no request.
    void load();

    const std::vector<PendingRequest>& requests() const { return _requests; }

    Status add(PendingRequest request);
    // Every request withdrawn, into `withdrawn`.
    Status withdrawAll(std::vector<PendingRequest>& withdrawn);
    // The requests whose moment has come at `now`, in the order they were accepted, taken off
    // the file; none when the file cannot be written (tried again at the next call).
    std::vector<PendingRequest> takeDue(Moment now);

  private:
    Status persist(const std::vector<PendingRequest>& requests) const;

    std::filesystem::path _file;
    std::vector<PendingRequest> _requests;
};

}  // namespace vantry
