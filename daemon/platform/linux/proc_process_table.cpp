/*
 * Lists processes by reading the `exe` link of each numbered directory under _procDir, and sends
 * signals to them. An unreadable _procDir gives an empty list.
 */
#include "daemon/platform/linux/proc_process_table.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <memory>

namespace vantry {

std::vector<RunningProcess> ProcProcessTable::list() const {
    std::vector<RunningProcess> processes;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(_procDir.c_str()), ::closedir);
    if (!dir) return processes;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a number above 1: "self" and "12a" are skipped, and so is pid 1.
        if (error != std::errc() || end != name.data() + name.size() || pid <= 1) continue;
        const std::string link = (_procDir / name / "exe").string();
        char target[4096];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        // readlink adds no terminator and cuts silently, so a result of all 4096 bytes may be
        // incomplete and is dropped.
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target) continue;
        processes.push_back({pid, std::string(target, static_cast<size_t>(length))});
    }
    return processes;
}

bool ProcProcessTable::sendSignal(pid_t pid, int signal) { return ::kill(pid, signal) == 0; }

}  // namespace vantry
