#include "daemon/commands/command_authority.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/password_hasher.hpp"
#include "core/secure_random.hpp"
#include "core/unique_fd.hpp"
#include "daemon/base/log.hpp"

namespace vantry {

namespace {

// The high half of each byte comes first, so 0xA7 becomes "a7" and 32 bytes give the 64 digits of
// setupTokenLength.
std::string lowerHex(const std::vector<uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Whether anything (a file, a link, a directory) sits at the location.
bool entryExists(const std::filesystem::path& location) {
    // lstat looks at the link itself, so a dangling link still counts as present.
    struct stat status {};
    return ::lstat(location.c_str(), &status) == 0;
}

// The token file as its owner left it: at most one byte more than a token (to see a
// longer file), never through a link, never blocking on a pipe; nothing when it is not
// the console user's regular file.
std::optional<std::string> readTokenFile(const std::filesystem::path& location, uid_t owner) {
    const UniqueFd fd(::open(location.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat status {};
    // These checks look at the file already opened, not at its path again, so replacing the path
    // meanwhile cannot change what is read.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != owner)
        return std::nullopt;
    std::string text(CommandAuthority::setupTokenLength + 1, '\0');
    const ssize_t count = ::read(fd.get(), text.data(), text.size());
    if (count < 0) return std::nullopt;
    text.resize(static_cast<size_t>(count));
    return text;
}

}  // namespace

CommandAuthority::CommandAuthority(const VantryPaths& paths, ConsoleUser& console, Clock& clock)
    : _paths(paths), _console(console), _clock(clock) {}

void CommandAuthority::ensureSetupToken(bool configured) {
    const std::filesystem::path tokenFile = _paths.setupTokenFile();
    if (configured) {
        // A file left by an earlier run is removed even though this process holds no token.
        if (!_setupToken && !entryExists(tokenFile)) return;
        withdrawSetupToken();
        return;
    }
    const std::optional<uid_t> consoleUser = _console.current();
    if (!consoleUser) return;
    // A missing or altered file, or one owned by a previous console user, fails this comparison
    // and leads to a new token.
    if (_setupToken && readTokenFile(tokenFile, *consoleUser) == _setupToken) return;
    issueSetupToken(*consoleUser);
}

void CommandAuthority::issueSetupToken(uid_t consoleUser) {
    std::string token;
    try {
        token = lowerHex(secureRandomBytes(setupTokenBytes));
    } catch (const std::exception&) {
        return;  // the next tick tries again
    }
    const std::filesystem::path tokenFile = _paths.setupTokenFile();
    std::error_code ignored;
    std::filesystem::remove(tokenFile, ignored);
    try {
        // The helper gives the temporary file its owner and mode before any byte
        // of the token is written, so no one else can ever read it.
        FileAttributes attributes;
        attributes.mode = 0400;
        attributes.owner = consoleUser;
        attributes.group = 0;
        writeFileAtomically(tokenFile, token, attributes);
    } catch (const std::system_error& error) {
        log("ERROR writing setup token: " + error.code().message());
        return;
    } catch (const std::exception& error) {
        log("ERROR writing setup token: " + std::string(error.what()));
        return;
    }
    // Memory takes the new token only once its file is written. After a failed write the two
    // differ, so the next ensureSetupToken tries again.
    _setupToken = std::move(token);
    log("setup token issued to console user " + std::to_string(consoleUser));
}

void CommandAuthority::withdrawSetupToken() {
    // Memory is cleared first, so the token stops working even if its file cannot be removed; a
    // later ensureSetupToken(true) then finds the file and retries.
    _setupToken.reset();
    std::error_code ignored;
    std::filesystem::remove(_paths.setupTokenFile(), ignored);
}

bool CommandAuthority::constantTimeEquals(std::string_view a, std::string_view b) {
    return PasswordHasher::constantTimeEquals(
        std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size()),
        std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
}

bool CommandAuthority::allowAttempt() {
    const Moment now = _clock.now();
    // An attempt exactly 60 seconds old is already forgotten. With failures at 0, 1, 2, 3 and 4
    // seconds, checks are refused until second 60, when the first one drops out.
    std::erase_if(_failedAttempts,
                  [now](Moment attempt) { return secondsBetween(attempt, now) >= failedAttemptWindow; });
    return _failedAttempts.size() < failedAttemptsAllowed;
}

bool CommandAuthority::setupTokenCheck(const CommandEnvelope& envelope) const {
    return _setupToken && envelope.setupToken && constantTimeEquals(*_setupToken, *envelope.setupToken);
}

std::optional<std::string> CommandAuthority::passwordCheck(const CommandEnvelope& envelope,
                                                           const std::optional<PasswordRecord>& record) {
    if (_vouched && record) return std::nullopt;
    if (!allowAttempt()) return "Too many failed password attempts. Wait a minute and try again.";
    if (!envelope.password || !record || !PasswordHasher::verify(*envelope.password, *record)) {
        _failedAttempts.push_back(_clock.now());
        _clock.sleep(Seconds(wrongPasswordDelay));
        return "Incorrect password.";
    }
    return std::nullopt;
}

}  // namespace vantry
