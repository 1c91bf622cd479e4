/*
 * Runs a test body in a forked child with private mounts and carries its string result back
 * through a pipe. Mounts made by the body stay out of the parent's namespace. The two tmpfs
 * helpers belong inside such a body: one mounts a file system of limited size, the other fills it
 * and then frees a chosen number of pages.
 */
#include "support/mount_namespace.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vantry::testing {

std::optional<std::string> inOwnMountNamespace(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // Stays in place when the namespace cannot be set up, so a body must not return exactly
        // this byte itself.
        std::string report = "\x01";  // unavailable
        // A new namespace inherits how mounts propagate; without the private remount, the body's
        // mounts could spread back to the host.
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            try {
                report = body();
            } catch (const std::exception& error) {
                report = std::string("unexpected exception: ") + error.what();
            }
        }
        for (size_t done = 0; done < report.size();) {
            const ssize_t written = ::write(ends[1], report.data() + done, report.size() - done);
            if (written <= 0) break;
            done += static_cast<size_t>(written);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string report;
    char buffer[4096];
    ssize_t got;
    // Reading to the end comes before waiting: a report larger than the pipe's buffer would
    // otherwise block the child in its write while the parent waits for it.
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(got));
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    if (report == "\x01") return std::nullopt;
    return report;
}

bool mountSmallTmpfs(const std::filesystem::path& directory, size_t bytes) {
    std::filesystem::create_directories(directory);
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

void fillLeavingPages(const std::filesystem::path& directory, size_t freePages) {
    const std::string page(static_cast<size_t>(::sysconf(_SC_PAGESIZE)), 'f');
    std::vector<std::filesystem::path> fillers;
    while (true) {
        const auto file = directory / ("filler-" + std::to_string(fillers.size()));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) break;
        const bool whole = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
        ::close(fd);
        if (!whole) {
            ::unlink(file.c_str());
            break;
        }
        fillers.push_back(file);
    }
    for (size_t i = 0; i < freePages && !fillers.empty(); ++i) {
        ::unlink(fillers.back().c_str());
        fillers.pop_back();
    }
}

}  // namespace vantry::testing
