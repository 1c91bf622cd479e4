#include "daemon/base/log.hpp"

#include <atomic>
#include <mutex>

#include "daemon/base/log_sink.hpp"
#include "daemon/base/user_event_log.hpp"
#include "system/wall_clock.hpp"

namespace vantry {

namespace {
std::mutex observerLock;
std::function<void(std::string_view)> logObserver;
std::atomic<UserEventLog*> userEvents{nullptr};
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
    LogSink::write(logPriority(message), line);
    if (UserEventLog* events = userEvents.load();
        events != nullptr && UserEventLog::concernsTheUser(message)) {
        events->append(line);
    }
    std::lock_guard guard(observerLock);
    if (logObserver) logObserver(message);
}

void setLogObserver(std::function<void(std::string_view)> observer) {
    std::lock_guard guard(observerLock);
    logObserver = std::move(observer);
}

void setUserEventLog(UserEventLog* events) { userEvents.store(events); }

}  // namespace vantry
