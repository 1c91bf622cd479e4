#include "ctl/command_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <vector>

#include "ctl/answer_wait.hpp"

namespace vantry::ctl {

namespace {

struct InFlight {
    size_t index = 0;
    PostedCommand command;
    bool taken = false;
};

// Withdraws what is still in the inbox when sending ends by an exception.
struct WithdrawOnThrow {
    std::vector<InFlight>& inFlight;
    ~WithdrawOnThrow() {
        if (std::uncaught_exceptions() == 0) return;
        for (const InFlight& command : inFlight) CommandChannel::withdraw(command.command);
    }
};

}  // namespace

CommandWindow::CommandWindow(const CommandChannel& channel, size_t width)
    : _channel(channel), _width(std::max<size_t>(width, 1)) {}

std::optional<CommandWindow::Stall> CommandWindow::send(size_t count, const Make& make,
                                                        const Answered& answered) const {
    using Clock = std::chrono::steady_clock;
    std::vector<InFlight> inFlight;
    const WithdrawOnThrow guard{inFlight};
    size_t next = 0;
    bool sending = true;
    AnswerWait wait;
    Clock::time_point lastNews = Clock::now();
    while (true) {
        while (sending && next < count && inFlight.size() < _width) {
            inFlight.push_back({next, _channel.post(make(next))});
            ++next;
        }
        if (inFlight.empty()) return std::nullopt;

        // News is an answer, or a command the daemon took: a daemon that works
        // through a long turn takes one command after another before it answers any.
        bool news = false;
        for (size_t at = 0; at < inFlight.size();) {
            InFlight& command = inFlight[at];
            if (std::optional<CommandResponse> response = _channel.answer(command.command)) {
                const size_t index = command.index;
                inFlight.erase(inFlight.begin() + static_cast<std::ptrdiff_t>(at));
                news = true;
                if (!answered(index, *response)) sending = false;
                continue;
            }
            if (!command.taken && CommandChannel::taken(command.command)) {
                command.taken = true;
                news = true;
            }
            ++at;
        }
        if (!sending) {
            std::erase_if(inFlight, [](const InFlight& command) {
                return !command.taken && CommandChannel::withdraw(command.command);
            });
        }
        if (news) {
            lastNews = Clock::now();
            wait.restart();
            continue;
        }
        if (Clock::now() - lastNews >= _channel.timeout()) {
            Stall stall;
            for (const InFlight& command : inFlight) {
                ++(CommandChannel::withdraw(command.command) ? stall.withdrawn : stall.taken);
            }
            inFlight.clear();
            return stall;
        }
        wait.until(lastNews + _channel.timeout());
    }
}

}  // namespace vantry::ctl
