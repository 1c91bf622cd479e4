#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_root.hpp"

namespace vantry {
namespace {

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

}  // namespace
}  // namespace vantry
