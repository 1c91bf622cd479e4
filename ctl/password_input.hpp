#pragma once

// Where vantryctl gets passwords from: typed at the terminal without echo, or read
// line by line from standard input (--password-stdin). Never from the command
// line, where the process list and the shell history would show them.

#include <istream>
#include <string>
#include <string_view>

namespace vantry::ctl {

class PasswordInput {
  public:
    // From `lines`, one password per line, when `fromLines`; otherwise from the terminal.
    PasswordInput(bool fromLines, std::istream& lines);

    // The current password. Throws std::runtime_error when there is no terminal
    // to ask on, or standard input has no line left.
    std::string current();
    // A new password: asked twice on the terminal (throws std::runtime_error when
    // the two differ); one line from standard input.
    std::string newPassword();

  private:
    std::string ask(std::string_view prompt);

    bool _fromLines;
    std::istream& _lines;
};

}  // namespace vantry::ctl
