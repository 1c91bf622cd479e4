#include "daemon/platform/linux/proc_process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "core/unique_fd.hpp"

namespace vantry {

std::vector<RunningProcess> ProcProcessTable::list() const {
    std::vector<RunningProcess> processes;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(_procDir.c_str()), ::closedir);
    if (!dir) return processes;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size() || pid <= 1) continue;
        const std::string link = (_procDir / name / "exe").string();
        char target[4096];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target) continue;
        RunningProcess process{pid, std::string(target, static_cast<size_t>(length))};
        const UniqueFd stat(::open((_procDir / name / "stat").c_str(), O_RDONLY | O_CLOEXEC));
        if (stat.get() >= 0) {
            char text[1024];
            const ssize_t count = ::read(stat.get(), text, sizeof text);
            if (count > 0) readStat(std::string_view(text, static_cast<size_t>(count)), process);
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

bool ProcProcessTable::readStat(std::string_view text, RunningProcess& process) {
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos) return false;
    std::string_view rest = text.substr(close + 1);
    // state, ppid, pgrp, session, tty_nr
    long long fields[5] = {};
    for (size_t index = 0; index < 5; ++index) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return false;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find(' '), rest.size());
        if (index > 0) {
            const auto [stop, error] = std::from_chars(rest.data(), rest.data() + end, fields[index]);
            if (error != std::errc() || stop != rest.data() + end) return false;
        }
        rest.remove_prefix(end);
    }
    process.parent = pid_t(fields[1]);
    process.session = pid_t(fields[3]);
    process.terminal = int(fields[4]);
    return true;
}

bool ProcProcessTable::sendSignal(pid_t pid, int signal) { return ::kill(pid, signal) == 0; }

}  // namespace vantry
