#include "ctl/remote/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/unique_fd.hpp"

namespace vantry::ctl::PrivateFile {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    const UniqueFd descriptor(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!descriptor.valid())
        throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
    }
    if (!S_ISREG(status.st_mode)) throw std::runtime_error(file.string() + " is not a regular file");
    if (status.st_uid != ::geteuid()) {
        throw std::runtime_error(file.string() +
                                 " belongs to another user: it must be your own, readable by "
                                 "you alone");
    }
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw std::runtime_error(file.string() + " may be read by others (mode " + mode +
                                 "): it holds secrets, so it is used only when readable by you alone "
                                 "(chmod 600 " +
                                 file.string() + ")");
    }
    // Read through the descriptor whose owner and mode were checked, not by name again.
    std::string content;
    char buffer[4096];
    while (true) {
        const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
        if (count == 0) return content;
        content.append(buffer, static_cast<size_t>(count));
    }
}

void write(const fs::path& file, std::string_view content) {
    const fs::path directory = file.parent_path();
    if (!directory.empty() && !fs::exists(directory)) {
        fs::create_directories(directory);
        fs::permissions(directory, fs::perms::owner_all);
    }
    writeFileAtomically(file, content, {.mode = 0600});
}

}  // namespace vantry::ctl::PrivateFile
