#include "daemon/enforcement/process_blocker.hpp"

#include <csignal>
#include <set>

#include "core/protected_apps.hpp"
#include "core/unicode_text.hpp"
#include "daemon/lifecycle/log.hpp"

namespace vantry {

ProcessBlocker::ProcessBlocker(ProcessTable& table, Clock& clock, double escalationDelay)
    : _table(table), _clock(clock), escalateAfter(escalationDelay) {}

std::vector<RunningProcess> ProcessBlocker::runningProcesses() const {
    std::vector<RunningProcess> processes = _table.list();
    std::erase_if(processes, [](const RunningProcess& process) {
        return process.pid == 0 || process.pid == 1 || process.executablePath.empty();
    });
    return processes;
}

std::optional<AppBundle> ProcessBlocker::appBundle(std::string_view executablePath) {
    constexpr std::string_view suffix = ".app";
    std::string path;
    size_t start = 0;
    while (start <= executablePath.size()) {
        size_t end = executablePath.find('/', start);
        if (end == std::string_view::npos) end = executablePath.size();
        const std::string_view piece = executablePath.substr(start, end - start);
        if (!piece.empty()) {
            path += '/';
            path += piece;
            if (piece.size() > suffix.size() && piece.ends_with(suffix)) {
                return AppBundle{path, std::string(piece.substr(0, piece.size() - suffix.size()))};
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

void ProcessBlocker::enforce(const std::vector<BlockedApp>& apps) {
    if (apps.empty()) {
        pendingKills.clear();
        return;
    }

    std::set<pid_t> matched;
    for (const RunningProcess& process : runningProcesses()) {
        const std::optional<AppBundle> bundle = appBundle(process.executablePath);
        if (!bundle) continue;
        const std::string bundleName = lowercased(bundle->name);
        if (bundleName == "vantry") continue;  // the companion app
        if (ProtectedApps::isProtected(bundle->name, bundle->path)) continue;

        const BlockedApp* app = nullptr;
        for (const BlockedApp& candidate : apps) {
            if ((candidate.bundlePath && *candidate.bundlePath == bundle->path) ||
                lowercased(candidate.name) == bundleName) {
                app = &candidate;
                break;
            }
        }
        if (app == nullptr) continue;

        const pid_t pid = process.pid;
        matched.insert(pid);
        const std::string described = bundle->name + " (pid " + std::to_string(pid) + ")";
        const Moment now = _clock.now();
        if (const auto pending = pendingKills.find(pid); pending != pendingKills.end()) {
            // Still listed after SIGTERM (or after an earlier SIGKILL: a process on its
            // way out gets SIGKILL again until it is gone).
            if (secondsBetween(pending->second, now) > escalateAfter && _table.sendSignal(pid, SIGKILL)) {
                log("force-quit " + described + " — ignored SIGTERM");
            }
            continue;
        }
        // A process that is already gone, or that cannot be signalled, is left to
        // the next pass: nothing terminated, nothing to count.
        if (!_table.sendSignal(pid, SIGTERM)) continue;
        pendingKills[pid] = now;
        log("terminated " + described + " — app is blocked right now");
        if (onTerminated) onTerminated(*app);
    }

    std::erase_if(pendingKills, [&](const auto& entry) { return !matched.contains(entry.first); });
}

}  // namespace vantry
