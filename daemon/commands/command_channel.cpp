#include "daemon/commands/command_channel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/atomic_file.hpp"
#include "core/command_files.hpp"
#include "core/directory_entries.hpp"
#include "core/json_coding.hpp"
#include "core/unicode_text.hpp"
#include "core/unique_fd.hpp"
#include "daemon/base/log.hpp"
#include "daemon/base/status.hpp"
#include "daemon/platform/file_times.hpp"

namespace vantry {

namespace {

// "cmd-" + anything + ".json", the extension in exactly that letter case.
bool isCommandFileName(std::string_view name) {
    if (!name.starts_with(CommandFiles::commandPrefix)) return false;
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && name.substr(dot) == CommandFiles::extension;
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
    return removingOccurrences(removingOccurrences(fileName, CommandFiles::commandPrefix),
                               CommandFiles::extension);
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

}  // namespace

CommandChannel::CommandChannel(const VantryPaths& paths, ConsoleUser& console, Clock& clock)
    : _paths(paths), _console(console), _clock(clock), _refusals(clock) {}

std::vector<CommandChannel::Waiting> CommandChannel::waitingCommands(
    const std::optional<uid_t>& consoleUser) const {
    std::vector<Waiting> waiting;
    const UniqueFd inbox = DirectoryEntries::open(_paths.inboxDir());
    if (!inbox.valid()) return waiting;
    const std::optional<std::vector<std::string>> names = DirectoryEntries::names(inbox.get());
    if (!names) return waiting;
    for (const std::string& name : *names) {
        if (!isCommandFileName(name)) continue;
        struct stat status {};
        Waiting entry{name, std::nullopt, std::nullopt};
        if (::fstatat(inbox.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.owner = status.st_uid;
            entry.identity = EntryIdentity{status.st_dev, status.st_ino};
        }
        waiting.push_back(std::move(entry));
    }
    // The console user's commands first, each group in name order: a flood from
    // another account waits behind them.
    const auto fromConsole = [&](const Waiting& entry) { return consoleUser && entry.owner == consoleUser; };
    std::stable_sort(waiting.begin(), waiting.end(), [&](const Waiting& a, const Waiting& b) {
        if (fromConsole(a) != fromConsole(b)) return fromConsole(a);
        return a.name < b.name;
    });
    return waiting;
}

size_t CommandChannel::take(const Handler& handle) {
    _refusals.summarizeIfDue();
    const Moment now = _clock.now();
    const std::optional<uid_t> consoleUser = _console.current();
    std::vector<Waiting> waiting = waitingCommands(consoleUser);
    // An entry that could not be removed costs nothing until its retry is due; one
    // that went away (whatever took it) is forgotten, so the memory stays small.
    std::map<EntryIdentity, Moment> present;
    std::erase_if(waiting, [&](const Waiting& entry) {
        const auto found = entry.identity ? _unremovable.find(*entry.identity) : _unremovable.end();
        if (found == _unremovable.end()) return false;
        present.insert(*found);
        const double since = secondsBetween(found->second, now);
        return since >= 0 && since < unremovableRetrySeconds;
    });
    _unremovable = std::move(present);
    if (waiting.size() > commandsPerTick) waiting.resize(commandsPerTick);
    const UniqueFd inbox = DirectoryEntries::open(_paths.inboxDir());
    if (!inbox.valid()) return 0;

    // Remembers an entry still there after its removal, by device and inode, so a
    // name reused by another entry is not mistaken for it.
    const auto rememberIfStillThere = [&](const Waiting& entry) {
        struct stat status {};
        if (::fstatat(inbox.get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            _unremovable[EntryIdentity{status.st_dev, status.st_ino}] = now;
        } else if (entry.identity) {
            _unremovable.erase(*entry.identity);
        }
    };
    std::vector<CommandEnvelope> envelopes;
    for (const Waiting& entry : waiting) {
        const std::string& name = entry.name;
        auto read = readCommandFile(_paths.inboxDir() / name);
        if (const auto* refusal = std::get_if<ReadRefusal>(&read)) {
            // Logged the first time only, not at every retry.
            if (!entry.identity || !_unremovable.contains(*entry.identity)) {
                _refusals.note("inbox: dropping " + printableName(name) + " (" + refusal->text() + ")");
            }
            DirectoryEntries::removeTree(inbox.get(), name);
            rememberIfStillThere(entry);
            continue;
        }
        // Taken before it is acted on: a companion that withdraws a command it gave
        // up on either removes it first (and it never takes effect) or finds it gone.
        if (::unlinkat(inbox.get(), name.c_str(), 0) != 0) {
            rememberIfStillThere(entry);
            continue;
        }
        const CommandFile& file = std::get<CommandFile>(read);
        const std::string fallback = fallbackID(name);

        if (consoleUser && file.owner != *consoleUser) {
            _answers.push_back(
                {CommandResponse::failure(fallback, std::string(CommandFiles::notTheConsoleUser))});
            continue;
        }
        std::optional<CommandEnvelope> envelope;
        try {
            envelope = CommandEnvelope::decode(json::parse(file.bytes));
        } catch (const std::exception&) {
            // Not a command: answered as malformed just below.
        }
        if (!envelope) {
            _answers.push_back({CommandResponse::failure(fallback, "Malformed command")});
            continue;
        }
        // A command whose answer could not be named would take effect unseen: it is not carried out.
        const size_t safeLength = safeID(envelope->id).size();
        if (safeLength == 0 || safeLength > longestSafeID) {
            _refusals.note("inbox: refusing " + printableName(name) +
                           " (its id names no answer file: " + std::to_string(safeLength) +
                           " safe characters, 1 to " + std::to_string(longestSafeID) + " needed)");
            continue;
        }
        envelopes.push_back(std::move(*envelope));
    }
    if (!envelopes.empty()) {
        for (std::optional<CommandResponse>& answer : handle(envelopes)) {
            if (answer) _answers.push_back({std::move(*answer), true});
        }
    }
    return waiting.size();
}

void CommandChannel::deliverAnswers() {
    for (const Answer& answer : _answers) writeResponse(answer.response, answer.handled);
    _answers.clear();
}

std::variant<CommandChannel::CommandFile, CommandChannel::ReadRefusal> CommandChannel::readCommandFile(
    const std::filesystem::path& location) const {
    struct stat status {};
    if (::lstat(location.c_str(), &status) != 0) return ReadRefusal{"cannot stat", Status::fromErrno()};
    if (!S_ISREG(status.st_mode)) return ReadRefusal{"not a regular file"};
    if (status.st_uid == 0) return ReadRefusal{"root-owned"};
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > largestCommandFile) {
        return ReadRefusal{"too large"};
    }
    // Non-blocking, so a pipe swapped in after the check cannot hold the tick.
    const UniqueFd fd(::open(location.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return ReadRefusal{"cannot open", Status::fromErrno()};
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != status.st_ino) {
        return ReadRefusal{"changed while opening"};
    }
    // One byte more than allowed, to see a file that grew after the check.
    std::string bytes(largestCommandFile + 1, '\0');
    const ssize_t count = ::read(fd.get(), bytes.data(), bytes.size());
    if (count < 0) return ReadRefusal{"read failed", Status::fromErrno()};
    // Grown past the limit since the check.
    if (static_cast<size_t>(count) > largestCommandFile) return ReadRefusal{"read failed"};
    bytes.resize(static_cast<size_t>(count));
    return CommandFile{std::move(bytes), status.st_uid};
}

void CommandChannel::writeResponse(const CommandResponse& response, bool durable) const {
    const std::string id = safeID(response.id);
    if (id.empty() || id.size() > longestSafeID) return;
    std::string content;
    try {
        content = json::encode(response.encode());
    } catch (const std::exception&) {
        // An id that is not valid text (taken from a file name) cannot be encoded;
        // the answer then carries the safe id its file is named after.
        CommandResponse safe = response;
        safe.id = id;
        try {
            content = json::encode(safe.encode());
        } catch (const std::exception&) {
            // A safe id is plain text: this cannot fail, and there is nothing to write if it did.
            return;
        }
    }
    try {
        writeFileAtomically(CommandFiles::responseFile(_paths, id), content,
                            {.mode = 0644, .durable = durable});
    } catch (const std::exception& error) {
        // The command took effect all the same; the companion waits for an answer in vain.
        log("ERROR writing the answer to " + id + ": " + Status::fromException(error).description());
    }
}

void CommandChannel::removeStaleFiles() {
    removeFiles(_paths.outboxDir(), outboxAgeLimit);
    removeFiles(_paths.inboxDir(), inboxAgeLimit);
}

void CommandChannel::removeFiles(const std::filesystem::path& directory, double olderThanSeconds) const {
    const UniqueFd listed = DirectoryEntries::open(directory);
    if (!listed.valid()) return;
    const std::optional<std::vector<std::string>> names = DirectoryEntries::names(listed.get());
    if (!names) return;
    const Moment current = _clock.now();
    for (const std::string& name : *names) {
        struct stat status {};
        if (::fstatat(listed.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const double age = std::trunc(secondsBetween(modificationMoment(status), current));
        if (!(age > olderThanSeconds)) continue;
        // A directory goes only when empty; a link is removed, never what it points at.
        ::unlinkat(listed.get(), name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0);
    }
}

}  // namespace vantry
