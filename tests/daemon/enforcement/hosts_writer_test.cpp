// The hosts-file writer against a temporary root: what it writes, what it says
// happened, and the files it leaves alone.

#include "daemon/enforcement/hosts_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/hosts_file.hpp"
#include "core/unique_fd.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

namespace fs = std::filesystem;
using namespace vantry::testing;
using Outcome = HostsUpdate::Outcome;

struct HostsWriterTest : ::testing::Test {
    TempRoot root;
    const fs::path hosts = root.paths().hostsFile();
    HostsWriter writer{hosts};
    const std::string user = "127.0.0.1\tlocalhost\n";
    const DomainList names = std::make_shared<const NameList>(NameList{"example.com"});
    const DomainList none = std::make_shared<const NameList>();
    const std::string block = HostsFile::section(*names);
    const std::string blocked = user + "\n" + block + "\n";
};

TEST_F(HostsWriterTest, WritesTheBlockOnceAndAgainAfterAnEdit) {
    root.write(hosts, user);
    ::chmod(hosts.c_str(), 0600);
    writer.setBlock(names);

    EXPECT_EQ(writer.apply().outcome, Outcome::written);
    EXPECT_EQ(TempRoot::read(hosts), blocked);
    EXPECT_EQ(modeOf(hosts), 0644u);
    EXPECT_EQ(writer.apply().outcome, Outcome::unchanged);
    writer.setBlock(std::make_shared<const NameList>(*names));  // the same names: still confirmed
    EXPECT_EQ(writer.apply().outcome, Outcome::unchanged);

    // Removed by hand: the block comes back.
    root.write(hosts, user);
    EXPECT_EQ(writer.apply().outcome, Outcome::written);
    EXPECT_EQ(TempRoot::read(hosts), blocked);

    // Edited by hand to the very same length, or replaced by a rename: each is seen.
    std::string edited = blocked;
    edited.replace(edited.find("0.0.0.0 example.com"), 19, "0.0.0.0 exbmple.com");
    root.write(hosts, edited);
    EXPECT_EQ(writer.apply().outcome, Outcome::written);
    EXPECT_EQ(TempRoot::read(hosts), blocked);
    root.write(hosts.parent_path() / "hosts.new", user);
    fs::rename(hosts.parent_path() / "hosts.new", hosts);
    EXPECT_EQ(writer.apply().outcome, Outcome::written);
    EXPECT_EQ(TempRoot::read(hosts), blocked);

    writer.setBlock(none);
    EXPECT_EQ(writer.apply().outcome, Outcome::written);
    EXPECT_EQ(TempRoot::read(hosts), user);
    EXPECT_EQ(writer.apply().outcome, Outcome::unchanged);
}

// The markers are ASCII (the em dash is the same bytes in any ASCII-based file):
// a hosts file in another encoding takes the block and gives it back.
TEST_F(HostsWriterTest, EditsTextThatIsNotUTF8) {
    const std::string latin1 = "127.0.0.1\tlocalhost # caf\xe9\n";
    root.write(hosts, latin1);
    writer.setBlock(names);
    EXPECT_EQ(writer.apply().outcome, Outcome::written);
    EXPECT_EQ(TempRoot::read(hosts), latin1 + "\n" + block + "\n");

    HostsWriter remover(hosts);
    EXPECT_EQ(remover.apply().outcome, Outcome::written);
    EXPECT_EQ(TempRoot::read(hosts), latin1);
}

TEST_F(HostsWriterTest, SaysWhyItCouldNotReadOrWrite) {
    fs::remove(hosts);
    HostsUpdate missing = writer.apply();
    EXPECT_EQ(missing.outcome, Outcome::missing);
    EXPECT_EQ(missing.status, Status::failure("No such file or directory"));

    fs::create_directories(hosts);
    HostsUpdate directory = writer.apply();
    EXPECT_EQ(directory.outcome, Outcome::unreadable);
    EXPECT_EQ(directory.status.description(), "Is a directory");
    fs::remove(hosts);

    // A directory that takes no new file (immutable): the write fails, the file stays.
    root.write(hosts, user);
    writer.setBlock(names);
    UniqueFd etc(::open(hosts.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
    int flags = 0;
    if (::ioctl(etc.get(), FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file attributes here";
    const int immutable = flags | FS_IMMUTABLE_FL;
    if (::ioctl(etc.get(), FS_IOC_SETFLAGS, &immutable) != 0)
        GTEST_SKIP() << "cannot make a directory immutable";
    const HostsUpdate failed = writer.apply();
    ::ioctl(etc.get(), FS_IOC_SETFLAGS, &flags);
    EXPECT_EQ(failed.outcome, Outcome::writeFailed);
    EXPECT_EQ(failed.status.description(), "Operation not permitted");
    EXPECT_EQ(TempRoot::read(hosts), user);
}

// After a write, temporary files that interrupted writes left beside the hosts
// file go; anything else there stays.
TEST_F(HostsWriterTest, AWriteClearsStaleTemporariesBesideTheFile) {
    root.write(hosts, user);
    const fs::path etc = hosts.parent_path();
    root.write(etc / ".hosts.tmp-0123456789abcdef", "");
    root.write(etc / ".vantry-tmp-0123456789abcdef", user);
    root.write(etc / "hosts.allow", "ALL: LOCAL\n");

    writer.setBlock(names);
    EXPECT_EQ(writer.apply().outcome, Outcome::written);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(etc)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hosts", "hosts.allow"}));
}

}  // namespace
}  // namespace vantry
