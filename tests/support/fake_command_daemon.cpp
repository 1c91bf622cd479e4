#include "support/fake_command_daemon.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/command_files.hpp"
#include "core/json_coding.hpp"

namespace vantry::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The command files in the inbox: the daemon takes "cmd-*.json" only.
std::vector<fs::path> waitingCommands(const VantryPaths& paths) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(paths.inboxDir())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(CommandFiles::commandPrefix) && name.ends_with(CommandFiles::extension))
            files.push_back(entry.path());
    }
    return files;
}

}  // namespace

FakeCommandDaemon::FakeCommandDaemon(const VantryPaths& paths, Answer answer, InboxTurns turns)
    : _paths(paths), _answer(std::move(answer)), _turns(turns) {
    fs::create_directories(paths.inboxDir());
    fs::create_directories(paths.outboxDir());
    _thread = std::thread([this] { serve(); });
}

FakeCommandDaemon::~FakeCommandDaemon() {
    {
        std::lock_guard guard(_lock);
        _stop = true;
    }
    _changed.notify_all();
    _thread.join();
}

std::vector<CommandEnvelope> FakeCommandDaemon::received() const {
    std::lock_guard guard(_lock);
    return _received;
}

size_t FakeCommandDaemon::mostInFlight() const {
    std::lock_guard guard(_lock);
    return _mostInFlight;
}

void FakeCommandDaemon::taking(bool on) {
    std::lock_guard guard(_lock);
    _taking = on;
}

void FakeCommandDaemon::serve() {
    bool started = false;
    std::unique_lock guard(_lock);
    while (!_changed.wait_for(guard, 5ms, [this] { return _stop; })) {
        if (!_taking) continue;
        std::vector<fs::path> files = waitingCommands(_paths);
        if (files.empty() || (!started && files.size() < _turns.firstAt)) continue;
        started = true;
        _mostInFlight = std::max(_mostInFlight, files.size() + _unanswered);
        if (files.size() > _turns.most) files.resize(_turns.most);
        std::vector<CommandResponse> answers;
        for (const fs::path& file : files) {
            // Read, then removed before it is acted on, as the daemon does: a command the
            // companion withdrew in between is not taken.
            std::string text;
            try {
                text = readFile(file);
            } catch (const std::system_error&) {
                continue;
            }
            if (!fs::remove(file)) continue;
            const CommandEnvelope envelope = CommandEnvelope::decode(json::parse(text));
            std::this_thread::sleep_for(_turns.handling);
            _received.push_back(envelope);
            if (std::optional<CommandResponse> answer = _answer(envelope, _received.size() - 1)) {
                answers.push_back(std::move(*answer));
            } else {
                ++_unanswered;
            }
        }
        for (auto answer = answers.rbegin(); answer != answers.rend(); ++answer) {
            writeFileAtomically(CommandFiles::responseFile(_paths, answer->id),
                                json::encode(answer->encode()), {});
        }
    }
}

}  // namespace vantry::testing
