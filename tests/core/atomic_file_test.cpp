#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "support/mount_namespace.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

using testing::inOwnMountNamespace;
using testing::TempRoot;

TEST(AtomicFileTest, WritesContentWithModeAndReplacesWhole) {
    TempRoot root;
    const auto file = root.path() / "state.json";
    writeFileAtomically(file, "first", {.mode = 0644});
    writeFileAtomically(file, "second", {.mode = 0600});
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(testing::modeOf(file), 0600u);
    // Only the target is left behind: no temporary files.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.path())) ++entries;
    EXPECT_EQ(entries, 2u);  // etc/ and state.json
}

TEST(AtomicFileTest, OwnerAndModeAreSetBeforeAnyContent) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    TempRoot root;
    const auto directory = root.path() / "watched";
    std::filesystem::create_directories(directory);
    // Watch every file created in the directory and record its mode and owner the
    // moment content is first written to it (IN_MODIFY), before the rename.
    const int watcher = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, directory.c_str(), IN_MODIFY), 0);
    std::atomic<bool> done{false};
    std::vector<std::pair<unsigned, uid_t>> seen;
    std::thread observer([&] {
        alignas(inotify_event) char buffer[4096];
        while (!done) {
            const ssize_t length = ::read(watcher, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                struct stat status {};
                if (event->len > 0 && ::stat((directory / event->name).c_str(), &status) == 0) {
                    seen.emplace_back(status.st_mode & 07777, status.st_uid);
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    });
    const std::string secret(4 << 20, 's');
    for (int round = 0; round < 20; ++round) {
        writeFileAtomically(directory / "setup-token", secret, {.mode = 0400, .owner = 4242, .group = 0});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = true;
    observer.join();
    ::close(watcher);
    ASSERT_FALSE(seen.empty());
    for (const auto& [mode, owner] : seen) {
        EXPECT_EQ(mode, 0400u);
        EXPECT_EQ(owner, 4242u);
    }
    struct stat status {};
    ASSERT_EQ(::stat((directory / "setup-token").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4242u);
    EXPECT_EQ(status.st_mode & 07777, 0400u);
}

TEST(AtomicFileTest, FailedWriteLeavesTheOldFileIntact) {
    TempRoot root;
    const auto file = root.path() / "config.json";
    writeFileAtomically(file, "old", {.mode = 0644});
    // A link planted at the target's name is replaced, never followed.
    const auto elsewhere = root.write("elsewhere", "untouched");
    std::filesystem::create_symlink(elsewhere, root.path() / "link.json");
    writeFileAtomically(root.path() / "link.json", "new", {.mode = 0644});
    EXPECT_EQ(readFile(elsewhere), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(root.path() / "link.json"));
    // Writing into a directory that does not exist fails with the OS's description.
    try {
        writeFileAtomically(root.path() / "missing" / "config.json", "new", {.mode = 0644});
        FAIL() << "expected a failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().message(), "No such file or directory");
    }
    // A target that is a directory cannot be replaced; the directory stays.
    std::filesystem::create_directories(root.path() / "busy.json" / "inside");
    EXPECT_THROW(writeFileAtomically(root.path() / "busy.json", "x", {.mode = 0644}), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / "busy.json" / "inside"));
    EXPECT_EQ(readFile(file), "old");
    EXPECT_THROW(readFile(root.path() / "absent"), std::system_error);
}

std::vector<std::string> entryNames(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string bindOver(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind mount failed";
    return "";
}

const FileAttributes hostsAttributes{.mode = 0644, .rewriteInPlaceWhenBusy = true};

// Rewriting a mount point in place: a reader at any moment sees the person's own
// text whole (never an empty or cut file), the mode is set, and nothing is left
// beside the file afterwards.
TEST(AtomicFileTest, InPlaceRewriteNeverShowsAShortFileAndSetsTheMode) {
    TempRoot root;
    const std::string user = "127.0.0.1\tlocalhost\n::1\tlocalhost\n192.168.1.5\tprinter.home\n";
    std::string block;
    for (int i = 0; i < 40000; ++i) block += "0.0.0.0 site" + std::to_string(i) + ".example\n";
    const auto target = root.write("etc/hosts", user);
    const auto source = root.write("mounted/hosts", user);
    ::chmod(source.c_str(), 0600);

    const std::optional<std::string> report = inOwnMountNamespace([&]() -> std::string {
        if (std::string failure = bindOver(source, target); !failure.empty()) return failure;
        std::atomic<bool> done{false};
        std::atomic<int> shortReads{0};
        std::thread reader([&] {
            while (!done) {
                if (!readFile(target).starts_with(user)) ++shortReads;
            }
        });
        for (int round = 0; round < 30; ++round) {
            writeFileAtomically(target, round % 2 == 0 ? user + block : user, hostsAttributes);
        }
        done = true;
        reader.join();
        std::string result = "short reads: " + std::to_string(shortReads.load());
        result += ", whole: " + std::string(readFile(target) == user ? "yes" : "no");
        result += ", mode: " + std::to_string(testing::modeOf(target));
        for (const std::string& name : entryNames(target.parent_path())) result += ", " + name;
        ::umount(target.c_str());
        return result;
    });
    if (!report) GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_EQ(*report, "short reads: 0, whole: yes, mode: " + std::to_string(0644) + ", hosts");
}

// A rewrite in place that fails half-way (the file's own file system is full)
// puts the previous text back, whole.
TEST(AtomicFileTest, FailedInPlaceRewriteRestoresThePreviousText) {
    TempRoot root;
    const std::string previous = "127.0.0.1\tlocalhost\n" + std::string(8000, '#') + "\n";
    const auto target = root.write("etc/hosts", previous);
    const auto small = root.path() / "small";
    std::filesystem::create_directories(small);

    const std::optional<std::string> report = inOwnMountNamespace([&]() -> std::string {
        if (!testing::mountSmallTmpfs(small, 64 * 1024)) return "tmpfs mount failed";
        const auto source = small / "hosts";
        int fd = ::open(source.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ::write(fd, previous.data(), previous.size()) != ssize_t(previous.size()))
            return "setup";
        ::close(fd);
        if (std::string failure = bindOver(source, target); !failure.empty()) return failure;
        std::string result;
        try {
            writeFileAtomically(target, previous + std::string(1 << 20, 'x'), hostsAttributes);
            result = "no failure";
        } catch (const std::system_error& error) {
            result = error.code().message();
        }
        result += ", restored: " + std::string(readFile(target) == previous ? "yes" : "no");
        for (const std::string& name : entryNames(target.parent_path())) result += ", " + name;
        ::umount(target.c_str());
        ::umount(small.c_str());
        return result;
    });
    if (!report) GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_EQ(*report, "No space left on device, restored: yes, hosts");
}

// The temporary name does not grow with the target's: a name of the longest
// length a directory entry may have can be written.
TEST(AtomicFileTest, WritesTargetsWithTheLongestNames) {
    TempRoot root;
    const auto file = root.path() / (std::string(230, 'a') + ".example");
    ASSERT_EQ(file.filename().string().size(), 238u);
    writeFileAtomically(file, "content", {.mode = 0644});
    EXPECT_EQ(readFile(file), "content");
    const auto longest = root.path() / std::string(255, 'b');
    writeFileAtomically(longest, "content", {.mode = 0644});
    EXPECT_EQ(readFile(longest), "content");
}

// A crash part-way through an in-place rewrite leaves the file damaged and the
// copy of its previous text beside it; the next reader puts that text back.
TEST(AtomicFileTest, InterruptedInPlaceRewriteIsUndoneBeforeTheNextRead) {
    TempRoot root;
    const std::string previous = "127.0.0.1\tlocalhost\n";
    const auto target = root.write("etc/hosts", "127.0.0.1\tlocalhost\n\n# >>> VANTRY MAN");
    const auto copy = root.write("etc/.hosts.vantry-previous", previous);

    EXPECT_TRUE(restoreInterruptedRewrite(target));
    EXPECT_EQ(readFile(target), previous);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(restoreInterruptedRewrite(target));

    // A link in the copy's place is no copy of ours.
    const auto elsewhere = root.write("elsewhere", "not the hosts file");
    std::filesystem::create_symlink(elsewhere, copy);
    EXPECT_FALSE(restoreInterruptedRewrite(target));
    EXPECT_EQ(readFile(target), previous);

    // A rewrite in place that finds such a copy puts it back first and fails, as
    // its new text was worked out from the damaged file.
    std::filesystem::remove(copy);
    root.write(copy, previous);
    root.write("etc/damaged", "damaged");
    const std::optional<std::string> report = inOwnMountNamespace([&]() -> std::string {
        if (std::string failure = bindOver(root.path() / "etc" / "damaged", target); !failure.empty())
            return failure;
        std::string result;
        try {
            writeFileAtomically(target, "worked out from the damaged text\n", hostsAttributes);
            result = "no failure";
        } catch (const std::system_error& error) {
            result = error.code().message();
        }
        result += ", " + readFile(target);
        ::umount(target.c_str());
        return result;
    });
    if (!report) GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_EQ(*report, "Resource temporarily unavailable, " + previous);
    EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
}  // namespace vantry
