#pragma once

// The outcome of one of the daemon's own operations that can fail: success, or a failure with
// the system's description of it, the text a log line or an answer quotes. Cheap to pass back
// (success holds nothing), and never dropped by accident: a caller that has nothing to do about
// a failure says so.

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace vantry {

class [[nodiscard]] Status {
  public:
    Status() = default;  // success

    static Status success() { return {}; }
    static Status failure(std::string description);
    // The system's description of `error`.
    static Status fromErrorCode(std::error_code error);
    static Status fromErrno(int error = errno);
    // What `error` says: the system's description when it carries an error code.
    static Status fromException(const std::exception& error);

    bool ok() const { return !_description; }
    // Empty on success.
    const std::string& description() const;

    bool operator==(const Status&) const = default;

  private:
    explicit Status(std::string description) : _description(std::move(description)) {}

    std::optional<std::string> _description;
};

}  // namespace vantry
