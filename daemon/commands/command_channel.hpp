#pragma once

// The command channel's transport: command files in the inbox, read without being
// fooled by links, pipes or races and removed before their command is acted on,
// and the answers in the outbox, written once the tick has put the commands'
// effects in force. The inbox is writable by every local user, so the work of one
// tick is bounded and the console user's commands come first. Tick thread only;
// nothing here fails.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/base/status.hpp"
#include "daemon/commands/refusal_log.hpp"
#include "daemon/platform/clock.hpp"
#include "daemon/platform/console_user.hpp"

namespace vantry {

class CommandChannel {
  public:
    // The daemon drops a larger command file without an answer.
    static constexpr size_t largestCommandFile = CommandEnvelope::largestFile;
    static constexpr size_t longestSafeID = 64;
    // Command files taken in one tick; the rest wait for the next.
    static constexpr size_t commandsPerTick = 64;
    static constexpr double outboxAgeLimit = 120;
    static constexpr double inboxAgeLimit = 600;
    // An inbox entry that could not be removed is tried again this long after.
    static constexpr double unremovableRetrySeconds = 600;

    // Why a command file was dropped without an answer, and the system's error where a call failed.
    struct ReadRefusal {
        std::string reason;
        Status status;
        // The reason, with the system's error when there is one.
        std::string text() const { return status.ok() ? reason : reason + ": " + status.description(); }
    };
    // The bytes of a command file that passed every check, and its owner.
    struct CommandFile {
        std::string bytes;
        uid_t owner = 0;
    };
    // Handles the commands taken, in order, and gives each one's answer (none for one
    // it could not handle).
    using Handler = std::function<std::vector<std::optional<CommandResponse>>(
        std::span<const CommandEnvelope> envelopes)>;

    CommandChannel(const VantryPaths& paths, ConsoleUser& console, Clock& clock);

    // Takes the waiting command files in name order, the console user's first, at
    // most `commandsPerTick`: each is read, vetted, removed and decoded, and then they
    // are given to `handle` together (only the console user's, or anyone's while nobody
    // is at the console). The answers wait for `deliverAnswers`. Gives how many files
    // were taken.
    size_t take(const Handler& handle);
    // Writes the answers of the commands taken since the last delivery.
    void deliverAnswers();
    // Removes answers older than `outboxAgeLimit` and inbox entries older than `inboxAgeLimit`.
    void removeStaleFiles();

    std::variant<CommandFile, ReadRefusal> readCommandFile(const std::filesystem::path& location) const;

  private:
    // Device and inode of an inbox entry.
    using EntryIdentity = std::pair<dev_t, ino_t>;
    struct Waiting {
        std::string name;
        std::optional<uid_t> owner;  // absent when its status cannot be read
        std::optional<EntryIdentity> identity;
    };
    std::vector<Waiting> waitingCommands(const std::optional<uid_t>& consoleUser) const;
    // "resp-" + safe id + ".json" in the outbox, or nothing when the id has no safe form.
    // A refusal of a file that was never handled is not flushed to disk: a flood of them
    // from another account must not cost a disk sync each.
    void writeResponse(const CommandResponse& response, bool durable) const;
    void removeFiles(const std::filesystem::path& directory, double olderThanSeconds) const;

    VantryPaths _paths;
    ConsoleUser& _console;
    Clock& _clock;
    struct Answer {
        CommandResponse response;
        bool handled = false;  // a command was carried out, not only refused
    };
    std::vector<Answer> _answers;
    // Entries that could not be removed, with the moment of the last try: skipped
    // until their retry is due, their drop logged once.
    std::map<EntryIdentity, Moment> _unremovable;
    RefusalLog _refusals;
};

}  // namespace vantry
