#pragma once

// Who may run a command: the one-time setup token handed to the console user
// before the first setup, and the password check with its limit of failed
// attempts. Tick thread only; nothing here fails.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_envelope.hpp"
#include "core/moment.hpp"
#include "core/password_record.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/platform/clock.hpp"
#include "daemon/platform/console_user.hpp"

namespace vantry {

class CommandAuthority {
  public:
    static constexpr double failedAttemptWindow = 60;
    static constexpr size_t failedAttemptsAllowed = 5;
    static constexpr double wrongPasswordDelay = 1;
    static constexpr size_t setupTokenBytes = 32;
    // The token file holds 64 hexadecimal digits; reading more would be a file grown on purpose.
    static constexpr size_t setupTokenLength = 2 * setupTokenBytes;

    CommandAuthority(const VantryPaths& paths, ConsoleUser& console, Clock& clock);

    // Issues, checks or withdraws the one-time setup token for the console user.
    void ensureSetupToken(bool configured);
    // Forgets the token in memory and removes its file.
    void withdrawSetupToken();
    bool setupTokenCheck(const CommandEnvelope& envelope) const;
    // While one lives, the password check passes without a password: for a command carried
    // out after a cooling-off delay, whose password was checked when it was accepted.
    class Vouching {
      public:
        explicit Vouching(bool& vouched) : _vouched(vouched) { _vouched = true; }
        ~Vouching() { _vouched = false; }
        Vouching(const Vouching&) = delete;
        Vouching& operator=(const Vouching&) = delete;

      private:
        bool& _vouched;
    };
    [[nodiscard]] Vouching vouchForPassword() { return Vouching(_vouched); }
    // The refusal text of a failed password check, or nothing when it passes.
    std::optional<std::string> passwordCheck(const CommandEnvelope& envelope,
                                             const std::optional<PasswordRecord>& record);

    const std::optional<std::string>& setupToken() const { return _setupToken; }
    // Wrong or missing passwords remembered (the window is applied at the next check).
    size_t failedAttemptCount() const { return _failedAttempts.size(); }
    // Compares the whole length whatever the contents.
    static bool constantTimeEquals(std::string_view a, std::string_view b);

  private:
    // Forgets failed attempts older than the window; true while fewer than the limit remain.
    bool allowAttempt();
    void issueSetupToken(uid_t consoleUser);

    VantryPaths _paths;
    ConsoleUser& _console;
    Clock& _clock;
    std::optional<std::string> _setupToken;
    std::vector<Moment> _failedAttempts;
    bool _vouched = false;
};

}  // namespace vantry
