/*
 * Gets each password as one line, from the terminal or from a stream, as chosen at construction.
 * Both public methods go through ask(), and on a stream each call uses up the next line, so the
 * calls must come in the order in which the lines were written. The stream is held by reference
 * and has to outlive the object.
 */
#include "ctl/password_input.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "core/unique_fd.hpp"

namespace vantry::ctl {

namespace {

// One line typed at the controlling terminal with echo off; the prompt and the
// line feed the person typed go to the terminal, not to standard output.
std::string readFromTerminal(std::string_view prompt) {
    // /dev/tty reaches the person even when standard input and output are redirected.
    const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.valid()) {
        throw std::runtime_error("no terminal to ask for the password on; use --password-stdin");
    }
    termios saved{};
    const bool isTerminal = ::tcgetattr(terminal.get(), &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Shows the line feed although ECHO is off, so that later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(terminal.get(), TCSAFLUSH, &quiet);
    }
    // Written only after the echo setting was changed, so that an answer to the prompt is not
    // typed too early.
    [[maybe_unused]] const ssize_t shown = ::write(terminal.get(), prompt.data(), prompt.size());
    std::string line;
    char next = 0;
    ssize_t got = 0;
    while ((got = ::read(terminal.get(), &next, 1)) == 1 && next != '\n') line += next;
    // Restored before the read's result is looked at; otherwise the exception for a failed read
    // would leave the shell without echo.
    if (isTerminal) ::tcsetattr(terminal.get(), TCSAFLUSH, &saved);
    if (got < 0) throw std::runtime_error("cannot read the password from the terminal");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

PasswordInput::PasswordInput(bool fromLines, std::istream& lines) : _fromLines(fromLines), _lines(lines) {}

std::string PasswordInput::ask(std::string_view prompt) {
    if (!_fromLines) return readFromTerminal(prompt);
    std::string line;
    if (!std::getline(_lines, line)) throw std::runtime_error("standard input holds no password line");
    // A line from a file with CRLF ends still carries its '\r', which is not part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string PasswordInput::current() { return ask("Password: "); }

std::string PasswordInput::newPassword() {
    std::string first = ask("New password: ");
    // Asking again would use up the next line of the stream, so the repeat is for the terminal
    // only.
    if (_fromLines) return first;
    if (ask("Repeat the new password: ") != first) throw std::runtime_error("the two passwords differ");
    return first;
}

}  // namespace vantry::ctl
