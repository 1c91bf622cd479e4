#include "system/running_apps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <optional>
#include <set>
#include <tuple>

#include "core/app_package.hpp"
#include "core/desktop_catalog.hpp"
#include "core/passwd_file.hpp"
#include "core/unique_fd.hpp"

namespace vantry {

namespace fs = std::filesystem;

namespace {

constexpr size_t largestProcText = 64 * 1024;
constexpr size_t largestEnvironment = 256 * 1024;
constexpr size_t largestDesktopFile = 64 * 1024;
constexpr size_t mostDesktopFiles = 4096;  // over all directories: a user's own may hold anything
constexpr int deepestDesktopDir = 3;
constexpr int mostLinks = 40;

// At most `limit` bytes of a regular file. Opened without blocking and checked before reading:
// a name in a user's directory (or in a process's own root) may stand for a pipe or a device.
std::optional<std::string> readBounded(const fs::path& file, size_t limit) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string text;
    char buffer[8192];
    while (text.size() < limit) {
        const ssize_t count = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

std::optional<std::string> linkTarget(const fs::path& link) {
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<size_t>(length));
}

std::vector<std::string> pieces(std::string_view path) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) result.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// An absolute path as seen inside the root, with every link on it followed the way a process
// inside the root sees it (an absolute target starts again at the root); nothing when a piece
// is missing or links go round.
std::optional<std::string> resolvedInside(const VantryPaths& paths, std::string_view path) {
    std::vector<std::string> done;
    const std::vector<std::string> initial = pieces(path);
    std::deque<std::string> pending(initial.begin(), initial.end());
    int links = 0;
    while (!pending.empty()) {
        std::string piece = std::move(pending.front());
        pending.pop_front();
        if (piece == ".") continue;
        if (piece == "..") {
            if (!done.empty()) done.pop_back();
            continue;
        }
        done.push_back(std::move(piece));
        std::string inside;
        for (const std::string& part : done) inside += "/" + part;
        const fs::path host = paths.under(inside);
        struct stat status {};
        if (::lstat(host.c_str(), &status) != 0) return std::nullopt;
        if (!S_ISLNK(status.st_mode)) continue;
        const std::optional<std::string> target = linkTarget(host);
        if (!target || ++links > mostLinks) return std::nullopt;
        done.pop_back();
        if (target->starts_with('/')) done.clear();
        const std::vector<std::string> targetPieces = pieces(*target);
        pending.insert(pending.begin(), targetPieces.begin(), targetPieces.end());
    }
    std::string resolved;
    for (const std::string& part : done) resolved += "/" + part;
    return resolved.empty() ? "/" : resolved;
}

// Where a desktop entry's program word leads: a path as it is, a bare name through the search
// path.
std::optional<std::string> resolvedProgram(const VantryPaths& paths, std::string_view program) {
    if (program.starts_with('/')) return resolvedInside(paths, program);
    if (program.find('/') != std::string_view::npos) return std::nullopt;
    for (std::string_view dir : VantryPaths::programSearchPath) {
        if (std::optional<std::string> found =
                resolvedInside(paths, std::string(dir) + "/" + std::string(program))) {
            return found;
        }
    }
    return std::nullopt;
}

// What identifies a directory's listing: when a file is added, removed or renamed in it (which
// is how packages install and remove their entries), its modification time changes.
using DirStamp = std::tuple<std::string, dev_t, ino_t, time_t, long>;

// The desktop files of the application directories, and the stamps of the directories read.
struct DesktopScan {
    std::vector<DirStamp> stamps;
    std::vector<std::pair<std::string, fs::path>> files;  // file id, location; in order of precedence

    void walk(const fs::path& dir, const std::string& relative = "", int depth = 0) {
        struct stat status {};
        // The top directory may be a link (distributions link them about); below it, links to
        // directories are not followed, so that a user's own directory cannot send the walk round.
        if ((depth == 0 ? ::stat(dir.c_str(), &status) : ::lstat(dir.c_str(), &status)) != 0 ||
            !S_ISDIR(status.st_mode)) {
            return;
        }
        stamps.emplace_back(dir.string(), status.st_dev, status.st_ino, status.st_mtim.tv_sec,
                            status.st_mtim.tv_nsec);
        std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
        if (!listing) return;
        std::vector<std::string> names;
        while (const dirent* item = ::readdir(listing.get())) {
            const std::string_view name(item->d_name);
            if (name != "." && name != "..") names.emplace_back(name);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (name.ends_with(".desktop")) {
                if (files.size() < mostDesktopFiles)
                    files.emplace_back(DesktopEntry::fileIdOf(path), dir / name);
            } else if (depth < deepestDesktopDir) {
                walk(dir / name, path, depth + 1);
            }
        }
    }
};

std::optional<pid_t> processId(std::string_view name) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 1) return std::nullopt;
    return pid;
}

}  // namespace

struct RunningApps::Cache {
    std::optional<uid_t> user;
    std::vector<fs::path> dirs;
    std::vector<DirStamp> stamps;
    DesktopCatalog catalog;
    std::optional<std::string> shellsText;
    std::set<std::string, std::less<>> shells;  // the login shells, links followed as inside the root

    // Reads the desktop entries again when the directories changed or belong to another user,
    // and the login shells when their list changed.
    void refresh(const VantryPaths& paths, uid_t forUser) {
        std::optional<std::string> listed = readBounded(paths.shellsFile(), largestProcText);
        if (listed != shellsText) {
            shellsText = std::move(listed);
            shells.clear();
            for (const std::string& shell : PasswdFile::shells(shellsText.value_or(""))) {
                shells.insert(shell);
                if (std::optional<std::string> resolved = resolvedInside(paths, shell))
                    shells.insert(std::move(*resolved));
            }
        }
        std::optional<fs::path> home;
        if (const std::optional<std::string> passwd = readBounded(paths.passwdFile(), 4 * 1024 * 1024)) {
            if (const std::optional<std::string> found = PasswdFile::homeOf(*passwd, forUser)) home = *found;
        }
        const std::vector<fs::path> wanted = paths.applicationDirs(home);
        DesktopScan scan;
        for (const fs::path& dir : wanted) scan.walk(dir);
        if (user == forUser && dirs == wanted && stamps == scan.stamps) return;

        user = forUser;
        dirs = wanted;
        stamps = std::move(scan.stamps);
        catalog = DesktopCatalog();
        for (const auto& [id, location] : scan.files) {
            const std::optional<std::string> text = readBounded(location, largestDesktopFile);
            if (!text) continue;
            std::optional<DesktopEntry> entry = DesktopEntry::parse(id, *text);
            if (!entry) continue;
            std::vector<std::string> programs;
            for (const std::optional<std::string>& word : {entry->program(), entry->tryExec}) {
                if (!word) continue;
                if (std::optional<std::string> program = resolvedProgram(paths, *word)) {
                    programs.push_back(std::move(*program));
                }
            }
            catalog.add(std::move(*entry), std::move(programs));
        }
    }
};

RunningApps::RunningApps(VantryPaths paths) : _paths(std::move(paths)), _cache(std::make_unique<Cache>()) {}

RunningApps::~RunningApps() = default;

std::vector<RunningApp> RunningApps::identify(uid_t user, const std::vector<Process>& processes) {
    std::vector<RunningApp> apps;
    if (user == 0) return apps;
    _cache->refresh(_paths, user);
    for (const Process& process : processes) {
        if (process.executablePath.empty()) continue;
        const fs::path dir = _paths.procDir() / std::to_string(process.pid);
        const std::optional<std::string> status = readBounded(dir / "status", largestProcText);
        if (!status || ProcessFacts::ownerFromStatus(*status) != user) continue;

        ProcessFacts facts{.pid = process.pid, .executablePath = process.executablePath};
        facts.loginShell = _cache->shells.contains(process.executablePath);
        facts.command = readBounded(dir / "comm", largestProcText).value_or("");
        facts.cgroup = readBounded(dir / "cgroup", largestProcText).value_or("");
        facts.flatpakInfo = readBounded(dir / "root/.flatpak-info", largestProcText).value_or("");
        if (AppPackage::isInAppImageMount(facts.executablePath)) {
            facts.environment = readBounded(dir / "environ", largestEnvironment).value_or("");
        }
        apps.push_back(RunningApp::identify(facts, _cache->catalog));
    }
    return apps;
}

std::vector<RunningApp> RunningApps::list(uid_t user) {
    std::vector<Process> processes;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(_paths.procDir().c_str()), ::closedir);
    if (!listing) return {};
    while (const dirent* item = ::readdir(listing.get())) {
        const std::optional<pid_t> pid = processId(item->d_name);
        if (!pid) continue;
        if (std::optional<std::string> executable = linkTarget(_paths.procDir() / item->d_name / "exe")) {
            processes.push_back({*pid, std::move(*executable)});
        }
    }
    std::sort(processes.begin(), processes.end(),
              [](const Process& left, const Process& right) { return left.pid < right.pid; });
    return identify(user, processes);
}

}  // namespace vantry
