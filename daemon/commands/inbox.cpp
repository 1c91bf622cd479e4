// The command channel's transport: the one-time setup token, the command files in
// the inbox (read without being fooled by links, pipes or races), the responses
// in the outbox, and the two checks that authorise a command.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/password_hasher.hpp"
#include "core/secure_random.hpp"
#include "core/unicode_text.hpp"
#include "core/unique_fd.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/lifecycle/log.hpp"

namespace vantry {

namespace {

constexpr std::string_view commandPrefix = "cmd-";
constexpr std::string_view commandExtension = "json";

// "cmd-" + anything + ".json", the extension in exactly that letter case.
bool isCommandFileName(std::string_view name) {
    if (!name.starts_with(commandPrefix)) return false;
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == commandExtension;
}

// Every occurrence of `part` removed in one pass from left to right.
std::string removingOccurrences(std::string_view text, std::string_view part) {
    std::string result;
    size_t from = 0;
    for (size_t found = text.find(part); found != std::string_view::npos; found = text.find(part, from)) {
        result.append(text.substr(from, found - from));
        from = found + part.size();
    }
    result.append(text.substr(from));
    return result;
}

// The id a response gets when the file's own id is not known: its name without
// "cmd-" and ".json".
std::string fallbackID(std::string_view fileName) {
    return removingOccurrences(removingOccurrences(fileName, commandPrefix), ".json");
}

// Anyone may create files in the inbox, so a name may hold line breaks or other
// control characters; they are escaped so that a name can never forge a log line.
std::string printableName(std::string_view name) {
    std::string result;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result;
}

// The characters of the id that are ASCII letters, ASCII digits or "-", in order.
std::string safeID(std::string_view id) {
    std::string result;
    for (const std::string_view character : characters(id)) {
        if (character.size() != 1) continue;
        const char c = character.front();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
            result += c;
    }
    return result;
}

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
    struct stat status {};
    return ::lstat(location.c_str(), &status) == 0;
}

}  // namespace

void Daemon::ensureSetupToken() {
    const std::filesystem::path tokenFile = _paths.setupTokenFile();
    if (config.isConfigured()) {
        if (!setupToken && !entryExists(tokenFile)) return;
        withdrawSetupToken();
        return;
    }
    const std::optional<uid_t> consoleUser = _platform.consoleUser->current();
    if (!consoleUser) return;
    if (setupToken) {
        try {
            const std::string stored = readFile(tokenFile);
            struct stat status {};
            if (stored == *setupToken && ::lstat(tokenFile.c_str(), &status) == 0 &&
                status.st_uid == *consoleUser) {
                return;
            }
        } catch (const std::exception&) {
        }
    }
    issueSetupToken(*consoleUser);
}

void Daemon::issueSetupToken(uid_t consoleUser) {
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
    }
    setupToken = std::move(token);
    log("setup token issued to console user " + std::to_string(consoleUser));
}

void Daemon::withdrawSetupToken() {
    setupToken.reset();
    std::error_code ignored;
    std::filesystem::remove(_paths.setupTokenFile(), ignored);
}

void Daemon::processInbox() {
    std::vector<std::filesystem::path> entries;
    {
        std::error_code error;
        std::filesystem::directory_iterator iterator(_paths.inboxDir(), error);
        if (error) return;
        for (const std::filesystem::directory_iterator end; iterator != end; iterator.increment(error)) {
            const std::string name = iterator->path().filename().string();
            if (isCommandFileName(name)) entries.push_back(iterator->path());
        }
        if (error) return;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });

    const std::optional<uid_t> consoleUser = _platform.consoleUser->current();
    for (const std::filesystem::path& entry : entries) {
        const std::string name = entry.filename().string();
        const std::string fallback = fallbackID(name);
        std::error_code ignored;

        auto read = readCommandFile(entry);
        if (const auto* refusal = std::get_if<ReadRefusal>(&read)) {
            log("inbox: dropping " + printableName(name) + " (" + refusal->reason + ")");
            std::filesystem::remove(entry, ignored);
            continue;
        }
        const CommandFile& file = std::get<CommandFile>(read);

        CommandResponse response;
        if (!consoleUser || file.owner == *consoleUser) {
            std::optional<CommandEnvelope> envelope;
            try {
                envelope = CommandEnvelope::decode(json::parse(file.bytes));
            } catch (const std::exception&) {
            }
            if (!envelope) {
                response = CommandResponse::failure(fallback, "Malformed command");
            } else {
                try {
                    response = handle(*envelope);
                } catch (const std::exception& error) {
                    // Handlers answer every refusal themselves; this is only an
                    // internal failure (such as the random source), and the tick goes on.
                    log("ERROR handling command " + std::string(rawValue(envelope->action)) + ": " +
                        error.what());
                    std::filesystem::remove(entry, ignored);
                    continue;
                }
            }
        } else {
            response =
                CommandResponse::failure(fallback, "Commands are only accepted from the logged-in user.");
        }
        writeResponse(response);
        std::filesystem::remove(entry, ignored);
    }
}

std::variant<Daemon::CommandFile, Daemon::ReadRefusal> Daemon::readCommandFile(
    const std::filesystem::path& location) const {
    struct stat status {};
    if (::lstat(location.c_str(), &status) != 0) return ReadRefusal{"cannot stat"};
    if (!S_ISREG(status.st_mode)) return ReadRefusal{"not a regular file"};
    if (status.st_uid == 0) return ReadRefusal{"root-owned"};
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > largestCommandFile) {
        return ReadRefusal{"too large"};
    }
    // Non-blocking, so a pipe swapped in after the check cannot hold the tick.
    const UniqueFd fd(::open(location.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return ReadRefusal{"cannot open"};
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != status.st_ino) {
        return ReadRefusal{"changed while opening"};
    }
    // One byte more than allowed, to see a file that grew after the check.
    std::string bytes(largestCommandFile + 1, '\0');
    const ssize_t count = ::read(fd.get(), bytes.data(), bytes.size());
    if (count < 0 || static_cast<size_t>(count) > largestCommandFile) return ReadRefusal{"read failed"};
    bytes.resize(static_cast<size_t>(count));
    return CommandFile{std::move(bytes), status.st_uid};
}

void Daemon::writeResponse(const CommandResponse& response) {
    const std::string id = safeID(response.id);
    if (id.empty() || id.size() > longestSafeID) return;
    std::string content;
    try {
        content = json::encode(response.encode());
    } catch (const std::exception&) {
        return;
    }
    try {
        FileAttributes attributes;
        attributes.mode = 0644;
        writeFileAtomically(_paths.outboxDir() / ("resp-" + id + ".json"), content, attributes);
    } catch (const std::exception&) {
    }
}

bool Daemon::constantTimeEquals(std::string_view a, std::string_view b) {
    return PasswordHasher::constantTimeEquals(
        std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size()),
        std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
}

bool Daemon::allowAttempt() {
    std::erase_if(failedAttempts,
                  [this](Moment attempt) { return secondsBetween(attempt, now()) >= failedAttemptWindow; });
    return failedAttempts.size() < failedAttemptsAllowed;
}

bool Daemon::setupTokenCheck(const CommandEnvelope& envelope) const {
    return setupToken && envelope.setupToken && constantTimeEquals(*setupToken, *envelope.setupToken);
}

std::optional<std::string> Daemon::passwordCheck(const CommandEnvelope& envelope) {
    if (!allowAttempt()) return "Too many failed password attempts. Wait a minute and try again.";
    if (!envelope.password || !config.password ||
        !PasswordHasher::verify(*envelope.password, *config.password)) {
        failedAttempts.push_back(now());
        _platform.clock->sleep(Seconds(wrongPasswordDelay));
        return "Incorrect password.";
    }
    return std::nullopt;
}

}  // namespace vantry
