#pragma once

#include <filesystem>
#include <string_view>

#include "daemon/platform/process_table.hpp"

namespace vantry {

// Processes from /proc: every numeric entry, its executable from /proc/<pid>/exe, its parent,
// session and terminal from /proc/<pid>/stat.
class ProcProcessTable final : public ProcessTable {
  public:
    explicit ProcProcessTable(std::filesystem::path procDir = "/proc") : _procDir(std::move(procDir)) {}
    std::vector<RunningProcess> list() const override;
    bool sendSignal(pid_t pid, int signal) override;

    // Reads the parent, session and terminal of a /proc/<pid>/stat text into `process`
    // ("pid (comm) state ppid pgrp session tty_nr ...", where comm may hold spaces and
    // parentheses); false, and `process` unchanged, when the text does not have them.
    static bool readStat(std::string_view text, RunningProcess& process);

  private:
    std::filesystem::path _procDir;
};

}  // namespace vantry
