/*
 * Runs each flush call in turn with the exception caught per call, so one failed start does not
 * stop the loop; `flush` ignores the exit statuses.
 */
#include "daemon/enforcement/cache_flusher.hpp"

#include <system_error>

#include "daemon/base/log.hpp"

namespace vantry {

CacheFlusher::CacheFlusher(ProcessRunner& runner) : _runner(runner) {}

void CacheFlusher::flush() {
    for (const ProgramCall& call : _runner.dnsFlushCalls()) runProcess(call);
}

int CacheFlusher::runProcess(const ProgramCall& call) {
    try {
        return _runner.run(call);
    } catch (const std::system_error& error) {
        log("ERROR running " + call.path + ": " + error.code().message());
        return -1;
    }
}

}  // namespace vantry
