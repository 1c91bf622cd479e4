#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantry::testing {

// Collects every message logged while it exists.
class LogRecorder {
  public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> lines() const;
    // How many logged messages equal `message`, or start with it when `prefix` is set.
    size_t count(std::string_view message, bool prefix = false) const;
    bool contains(std::string_view message) const { return count(message) > 0; }
    void clear();

  private:
    mutable std::mutex _lock;
    std::vector<std::string> _lines;
};

}  // namespace vantry::testing
