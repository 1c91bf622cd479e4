#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/secure_random.hpp"
#include "core/unique_fd.hpp"

namespace vantry {

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void writeAll(int fd, std::string_view content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "write");
        }
        done += static_cast<size_t>(written);
    }
}

std::string temporaryName(const std::filesystem::path& target) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix;
    for (uint8_t byte : secureRandomBytes(8)) {
        suffix.push_back(digits[byte >> 4]);
        suffix.push_back(digits[byte & 0x0F]);
    }
    return "." + target.filename().string() + ".tmp-" + suffix;
}

void syncDirectory(const std::filesystem::path& directory) {
    UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

void rewriteInPlace(const std::filesystem::path& target, std::string_view content) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) throwErrno(errno, target.string());
    if (::ftruncate(fd.get(), 0) != 0) throwErrno(errno, target.string());
    writeAll(fd.get(), content);
    if (::fsync(fd.get()) != 0) throwErrno(errno, target.string());
}

}  // namespace

std::string errorDescription(int error) { return std::generic_category().message(error); }

void writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         const FileAttributes& attributes) {
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    const std::filesystem::path temporary = directory / temporaryName(target);

    // Created owner-only; the final mode and owner follow before the content.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) throwErrno(errno, temporary.string());
    try {
        if (::fchmod(fd.get(), attributes.mode) != 0) throwErrno(errno, "fchmod");
        if (attributes.owner || attributes.group) {
            const uid_t owner = attributes.owner.value_or(static_cast<uid_t>(-1));
            const gid_t group = attributes.group.value_or(static_cast<gid_t>(-1));
            if (::fchown(fd.get(), owner, group) != 0) throwErrno(errno, "fchown");
            // Changing the owner clears set-id bits on some systems; the mode stays what was asked.
            if (::fchmod(fd.get(), attributes.mode) != 0) throwErrno(errno, "fchmod");
        }
        writeAll(fd.get(), content);
        if (::fsync(fd.get()) != 0) throwErrno(errno, "fsync");
        if (::close(fd.release()) != 0) throwErrno(errno, "close");
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            if (!(attributes.rewriteInPlaceWhenBusy && (error == EBUSY || error == EXDEV))) {
                throwErrno(error, target.string());
            }
            ::unlink(temporary.c_str());
            rewriteInPlace(target, content);
            return;
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncDirectory(directory);
}

std::string readFile(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throwErrno(errno, file.string());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throwErrno(errno, file.string());
    if (S_ISDIR(status.st_mode)) throwErrno(EISDIR, file.string());
    std::string content;
    if (status.st_size > 0) content.reserve(static_cast<size_t>(status.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, file.string());
        }
        if (got == 0) break;
        content.append(buffer, static_cast<size_t>(got));
    }
    return content;
}

}  // namespace vantry
