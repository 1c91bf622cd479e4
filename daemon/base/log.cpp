/*
 * Builds a timestamped line, writes it to standard output, then hands the bare message to an
 * optional observer. The stream's lock and observerLock are taken one after the other, never
 * together.
 */
#include "daemon/base/log.hpp"

#include <cstdio>
#include <mutex>

#include "system/wall_clock.hpp"

namespace vantry {

namespace {
std::mutex observerLock;
std::function<void(std::string_view)> logObserver;
}  // namespace

std::string logLine(Moment moment, std::string_view message) {
    std::string line;
    // Room for "[2025-03-04T08:15:30Z] ", 23 characters, and the line break that log appends.
    line.reserve(message.size() + 24);
    line += '[';
    line += formatISO8601(moment);
    line += "] ";
    line += message;
    return line;
}

void log(std::string_view message) {
    std::string line = logLine(wallClockNow(), message);
    line += '\n';
    // The stream's own lock keeps the write and the flush of one line together.
    flockfile(stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    funlockfile(stdout);
    // Held during the call, so an observer must not log or replace itself: the mutex is not
    // recursive.
    std::lock_guard guard(observerLock);
    if (logObserver) logObserver(message);
}

void setLogObserver(std::function<void(std::string_view)> observer) {
    std::lock_guard guard(observerLock);
    logObserver = std::move(observer);
}

}  // namespace vantry
