#include "daemon/config/pending_store.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "daemon/base/log.hpp"

namespace vantry {

PendingStore::PendingStore(std::filesystem::path file) : _file(std::move(file)) {}

void PendingStore::load() {
    _requests.clear();
    try {
        _requests = PendingRequests::load(_file).requests;
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory)
            log("ERROR reading pending requests: " + error.code().message() + " \u2014 none carried out");
    } catch (const std::exception& error) {
        log("ERROR reading pending requests: " + std::string(error.what()) + " \u2014 none carried out");
    }
}

Status PendingStore::persist(const std::vector<PendingRequest>& requests) const {
    if (requests.empty()) {
        // A file left behind would bring the requests back at a restart.
        if (::unlink(_file.c_str()) != 0 && errno != ENOENT) return Status::fromErrno();
        return Status::success();
    }
    try {
        PendingRequests{requests}.write(_file);
    } catch (const std::exception& error) {
        const Status failed = Status::fromException(error);
        log("ERROR writing pending requests: " + failed.description());
        return failed;
    }
    return Status::success();
}

Status PendingStore::add(PendingRequest request) {
    std::vector<PendingRequest> changed = _requests;
    changed.push_back(std::move(request));
    if (Status written = persist(changed); !written.ok()) return written;
    _requests = std::move(changed);
    return Status::success();
}

Status PendingStore::withdrawAll(std::vector<PendingRequest>& withdrawn) {
    if (Status written = persist({}); !written.ok()) return written;
    withdrawn = std::exchange(_requests, {});
    return Status::success();
}

std::vector<PendingRequest> PendingStore::takeDue(Moment now) {
    const auto isDue = [&](const PendingRequest& request) { return request.takesEffectAt <= now; };
    if (std::none_of(_requests.begin(), _requests.end(), isDue)) return {};
    std::vector<PendingRequest> due;
    std::vector<PendingRequest> waiting;
    for (const PendingRequest& request : _requests) (isDue(request) ? due : waiting).push_back(request);
    // Carried out only once off the file; kept, and tried again at the next call, otherwise.
    if (!persist(waiting).ok()) return {};
    _requests = std::move(waiting);
    return due;
}

}  // namespace vantry
