/*
 * Registers a log observer that copies each message into a locked list, and unsets it on
 * destruction because the callback holds `this`.
 */
#include "support/log_recorder.hpp"

#include "daemon/base/log.hpp"

namespace vantry::testing {

LogRecorder::LogRecorder() {
    setLogObserver([this](std::string_view message) {
        std::lock_guard guard(_lock);
        _lines.emplace_back(message);
    });
}

LogRecorder::~LogRecorder() { setLogObserver({}); }

std::vector<std::string> LogRecorder::lines() const {
    std::lock_guard guard(_lock);
    return _lines;
}

size_t LogRecorder::count(std::string_view message, bool prefix) const {
    std::lock_guard guard(_lock);
    size_t matches = 0;
    for (const std::string& line : _lines) {
        // With `prefix` set, "cut" matches the line "cut 3"; a line shorter than the message
        // cannot match.
        if (prefix ? std::string_view(line).substr(0, message.size()) == message : line == message) ++matches;
    }
    return matches;
}

void LogRecorder::clear() {
    std::lock_guard guard(_lock);
    _lines.clear();
}

}  // namespace vantry::testing
