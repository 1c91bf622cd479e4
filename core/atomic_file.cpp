#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/secure_random.hpp"
#include "core/unique_fd.hpp"

namespace vantry {

namespace {

// Temporary names have a fixed length, so a target whose name is as long as a
// directory entry may be still has room for its temporary file beside it.
constexpr std::string_view temporaryPrefix = ".vantry-tmp-";
// The earlier form: ".<target>.tmp-<digits>", which outgrew long target names.
constexpr std::string_view earlierTemporaryInfix = ".tmp-";
constexpr size_t temporaryDigits = 16;
// Beside a file rewritten in place: its previous text while the rewrite runs.
constexpr std::string_view previousCopySuffix = ".vantry-previous";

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

void writeAllAt(int fd, std::string_view content, off_t offset) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t written =
            ::pwrite(fd, content.data() + done, content.size() - done, offset + static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "write");
        }
        done += static_cast<size_t>(written);
    }
}

// Everything from the descriptor's offset to its end.
std::string readToEnd(int fd, const std::filesystem::path& file) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) throwErrno(errno, file.string());
    if (S_ISDIR(status.st_mode)) throwErrno(EISDIR, file.string());
    std::string content;
    if (status.st_size > 0) content.reserve(static_cast<size_t>(status.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, file.string());
        }
        if (got == 0) break;
        content.append(buffer, static_cast<size_t>(got));
    }
    return content;
}

bool isDigits(std::string_view text) {
    return text.size() == temporaryDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string temporaryName() { return std::string(temporaryPrefix) + randomHexDigits(temporaryDigits); }

std::filesystem::path directoryOf(const std::filesystem::path& target) {
    std::filesystem::path directory = target.parent_path();
    return directory.empty() ? "." : directory;
}

std::filesystem::path previousCopyOf(const std::filesystem::path& target) {
    return directoryOf(target) / ("." + target.filename().string() + std::string(previousCopySuffix));
}

void syncDirectory(const std::filesystem::path& directory) {
    UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

void giveAttributes(int fd, const FileAttributes& attributes) {
    if (::fchmod(fd, attributes.mode) != 0) throwErrno(errno, "fchmod");
    if (attributes.owner || attributes.group) {
        const uid_t owner = attributes.owner.value_or(static_cast<uid_t>(-1));
        const gid_t group = attributes.group.value_or(static_cast<gid_t>(-1));
        if (::fchown(fd, owner, group) != 0) throwErrno(errno, "fchown");
        // Changing the owner clears set-id bits on some systems; the mode stays what was asked.
        if (::fchmod(fd, attributes.mode) != 0) throwErrno(errno, "fchmod");
    }
}

// Makes the open file hold `content` where it held `old`: the bytes from the
// first difference on are written over the old ones and the length is set last,
// so at no moment is the file shorter than the shorter of the two texts.
void overwrite(int fd, std::string_view old, std::string_view content, const std::filesystem::path& file) {
    const auto difference = std::mismatch(content.begin(), content.end(), old.begin(), old.end()).first;
    const auto same = static_cast<size_t>(difference - content.begin());
    writeAllAt(fd, content.substr(same), static_cast<off_t>(same));
    if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) throwErrno(errno, file.string());
    if (::fsync(fd) != 0) throwErrno(errno, file.string());
}

// An in-place rewrite holds this lock from reading the old text to removing its
// copy, and so does a restore: neither sees the other's copy half-way.
void lockExclusively(int fd, const std::filesystem::path& file) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) throwErrno(errno, file.string());
    }
}

UniqueFd openRegularForRewrite(const std::filesystem::path& target) {
    UniqueFd fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) throwErrno(errno, target.string());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throwErrno(errno, target.string());
    if (!S_ISREG(status.st_mode)) throwErrno(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, target.string());
    lockExclusively(fd.get(), target);
    return fd;
}

// Puts the copy's text into the locked file and removes the copy. False when
// there is no copy (or something that is not one: a link, a directory).
bool restoreFromCopy(int fd, const std::filesystem::path& target) {
    const std::filesystem::path copy = previousCopyOf(target);
    UniqueFd saved(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (saved.get() < 0) {
        if (errno == ENOENT || errno == ELOOP) return false;
        throwErrno(errno, copy.string());
    }
    struct stat status {};
    if (::fstat(saved.get(), &status) != 0) throwErrno(errno, copy.string());
    if (!S_ISREG(status.st_mode)) return false;
    overwrite(fd, {}, readToEnd(saved.get(), copy), target);
    ::unlink(copy.c_str());
    syncDirectory(directoryOf(target));
    return true;
}

void rewriteInPlace(const std::filesystem::path& target, std::string_view content,
                    const FileAttributes& attributes) {
    const UniqueFd fd = openRegularForRewrite(target);
    // A copy left by a rewrite that died part-way: the caller's text was worked
    // out from the damaged file. Put the previous text back and let the caller
    // try again with it.
    if (restoreFromCopy(fd.get(), target)) throwErrno(EAGAIN, target.string());

    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throwErrno(errno, target.string());
    const std::string previous = readToEnd(fd.get(), target);
    const std::filesystem::path copy = previousCopyOf(target);
    writeFileAtomically(copy, previous, {.mode = 0600});
    try {
        giveAttributes(fd.get(), attributes);
        overwrite(fd.get(), previous, content, target);
    } catch (...) {
        try {
            overwrite(fd.get(), {}, previous, target);
            ::fchmod(fd.get(), status.st_mode & 07777);
            // Best effort on the way out: the write's own failure is what the caller hears of.
            if ((attributes.owner || attributes.group) &&
                ::fchown(fd.get(), status.st_uid, status.st_gid) != 0) {
            }
            ::unlink(copy.c_str());
        } catch (const std::system_error&) {
            // The copy stays for restoreInterruptedRewrite.
        }
        throw;
    }
    ::unlink(copy.c_str());
    syncDirectory(directoryOf(target));
}

}  // namespace

std::string errorDescription(int error) { return std::generic_category().message(error); }

void writeNewFile(const std::filesystem::path& file, std::string_view content,
                  const FileAttributes& attributes) {
    // Created owner-only; the final mode and owner follow before the content.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) throwErrno(errno, file.string());
    try {
        giveAttributes(fd.get(), attributes);
        writeAll(fd.get(), content);
        if (attributes.durable && ::fsync(fd.get()) != 0) throwErrno(errno, "fsync");
        if (::close(fd.release()) != 0) throwErrno(errno, "close");
    } catch (...) {
        ::unlink(file.c_str());
        throw;
    }
}

std::string randomHexDigits(size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : secureRandomBytes((count + 1) / 2)) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    text.resize(count);
    return text;
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         const FileAttributes& attributes) {
    const std::filesystem::path directory = directoryOf(target);
    const std::filesystem::path temporary = directory / temporaryName();

    writeNewFile(temporary, content, attributes);
    try {
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            if (!(attributes.rewriteInPlaceWhenBusy && (error == EBUSY || error == EXDEV))) {
                throwErrno(error, target.string());
            }
            ::unlink(temporary.c_str());
            rewriteInPlace(target, content, attributes);
            return;
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (attributes.durable) syncDirectory(directory);
}

void syncFileSystem(const std::filesystem::path& directory) {
    const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) throwErrno(errno, directory.string());
    if (::syncfs(dir.get()) != 0) throwErrno(errno, directory.string());
}

bool restoreInterruptedRewrite(const std::filesystem::path& target) {
    // The usual case, on every call: no copy, and the file is not even opened.
    struct stat status {};
    if (::lstat(previousCopyOf(target).c_str(), &status) != 0) {
        if (errno == ENOENT) return false;
        throwErrno(errno, previousCopyOf(target).string());
    }
    if (!S_ISREG(status.st_mode)) return false;
    const UniqueFd fd = openRegularForRewrite(target);
    return restoreFromCopy(fd.get(), target);
}

bool isTemporaryName(std::string_view name) {
    if (name.size() == temporaryPrefix.size() + temporaryDigits && name.starts_with(temporaryPrefix)) {
        return isDigits(name.substr(temporaryPrefix.size()));
    }
    const size_t tail = earlierTemporaryInfix.size() + temporaryDigits;
    return name.size() > 1 + tail && name.front() == '.' &&
           name.substr(name.size() - tail, earlierTemporaryInfix.size()) == earlierTemporaryInfix &&
           isDigits(name.substr(name.size() - temporaryDigits));
}

int removeStaleTemporaries(const std::filesystem::path& directory) {
    UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return 0;
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (isTemporaryName(name)) names.push_back(std::move(name));
    }
    int removed = 0;
    for (const std::string& name : names) {
        // Looked at and removed through the directory opened above; a link is
        // neither followed nor removed.
        struct stat status {};
        if (::fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue;
        if (::unlinkat(dir.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

std::string readFile(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throwErrno(errno, file.string());
    return readToEnd(fd.get(), file);
}

}  // namespace vantry
