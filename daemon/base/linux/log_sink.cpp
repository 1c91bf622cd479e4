#include "daemon/base/log_sink.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "daemon/base/linux/journal_stream.hpp"

namespace vantry::LogSink {

namespace {

// Asked once: the unit connects standard output to the journal for the life of the process. Run
// by hand or with its output redirected, the daemon writes plain lines.
bool outputIsJournal() {
    static const bool journal = [] {
        const char* variable = std::getenv("JOURNAL_STREAM");
        struct stat status {};
        return variable != nullptr && ::fstat(STDOUT_FILENO, &status) == 0 &&
               JournalStream::names(variable, status.st_dev, status.st_ino);
    }();
    return journal;
}

}  // namespace

void write(LogPriority priority, std::string_view line) {
    const std::string prefixed = outputIsJournal() ? JournalStream::line(priority, line) : std::string(line);
    // The stream's own lock keeps the write and the flush of one line together.
    flockfile(stdout);
    std::fwrite(prefixed.data(), 1, prefixed.size(), stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

}  // namespace vantry::LogSink
