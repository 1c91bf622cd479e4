#include "core/stats_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/directory_entries.hpp"
#include "core/json_coding.hpp"

namespace vantry::StatsFiles {

std::string fileName(std::string_view day) { return "daemon-" + std::string(day) + ".json"; }

std::optional<std::string> readRegularFile(int directory, const std::string& name, size_t limit) {
    UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat status {};
    // The type and size are taken from the open descriptor, not the path, so they describe the
    // very file that is read even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > limit) return std::nullopt;
    std::string content;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<size_t>(got));
        // The file may grow after its size was checked, so the limit is applied again while
        // reading; at most one 64 KiB buffer is held beyond it.
        if (content.size() > limit) return std::nullopt;
    }
    return content;
}

std::optional<DailyStats> readDay(const std::filesystem::path& statsDir, std::string_view day) {
    const UniqueFd directory = DirectoryEntries::open(statsDir);
    if (!directory.valid()) return std::nullopt;
    const std::optional<std::string> content = readRegularFile(directory.get(), fileName(day), maxFileSize);
    if (!content) return std::nullopt;
    try {
        DailyStats stats = DailyStats::decode(json::parse(*content));
        // A file that decodes well but carries another day, such as a renamed copy, must not be
        // counted for this one.
        if (stats.day != day) return std::nullopt;
        return stats;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<DailyStats> readDays(const std::filesystem::path& statsDir,
                                 const std::vector<std::string>& days) {
    std::vector<DailyStats> stats;
    for (const std::string& day : days) {
        if (std::optional<DailyStats> stored = readDay(statsDir, day)) stats.push_back(std::move(*stored));
    }
    return stats;
}

}  // namespace vantry::StatsFiles
