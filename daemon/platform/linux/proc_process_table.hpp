#pragma once

#include <filesystem>

#include "daemon/platform/process_table.hpp"

namespace vantry {

// Processes from /proc: every numeric entry, its executable from /proc/<pid>/exe.
class ProcProcessTable final : public ProcessTable {
  public:
    explicit ProcProcessTable(std::filesystem::path procDir = "/proc") : _procDir(std::move(procDir)) {}
    std::vector<RunningProcess> list() const override;
    bool sendSignal(pid_t pid, int signal) override;

  private:
    std::filesystem::path _procDir;
};

}  // namespace vantry
