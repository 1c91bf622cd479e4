// The resolver directory against a temporary root: which files are written and
// removed, foreign files, the rescan cadence and the class-level clean-up.

#include "daemon/enforcement/resolver_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/resolver_files.hpp"
#include "support/log_recorder.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

namespace fs = std::filesystem;
using namespace vantry::testing;

const std::string managed(ResolverFiles::content);

ResolverDirectory::Needed domains(std::vector<std::string> names) {
    return std::make_shared<const ResolverFiles::NeededFiles>(
        ResolverFiles::neededFiles(DomainIndex(NameList::of(names))));
}
const std::string foreign = "nameserver 10.1.1.1\n";

struct ResolverDirectoryTest : ::testing::Test {
    TempRoot root;
    LogRecorder logs;
    ResolverDirectory directory{root.paths()};

    fs::path file(const std::string& name) const { return root.paths().resolverDir() / name; }
    void put(const std::string& name, const std::string& text) const { root.write(file(name), text); }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(root.paths().resolverDir())) {
            result.push_back(entry.path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    std::string warning(const std::string& name) const {
        return "WARNING: " + file(name).string() +
               " exists and is not managed by Vantry \u2014 subdomains of " + name +
               " are not routed through the forwarder";
    }
};

TEST_F(ResolverDirectoryTest, WritesOneExactFilePerParentDomain) {
    EXPECT_TRUE(
        directory.reconcile(domains({"b.example.com", "example.com", "www.example.com", "other.org"})));

    EXPECT_EQ(names(), (std::vector<std::string>{"example.com", "other.org"}));
    EXPECT_EQ(modeOf(root.paths().resolverDir()), 0755u);
    for (const std::string name : {"example.com", "other.org"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TempRoot::read(file(name)), managed);
        EXPECT_EQ(modeOf(file(name)), 0644u);
    }
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(ResolverDirectoryTest, EmptyListWithoutDirectoryCreatesNothing) {
    EXPECT_FALSE(directory.reconcile(domains({})));
    EXPECT_FALSE(fs::exists(root.paths().resolverDir()));
}

TEST_F(ResolverDirectoryTest, EmptyListRemovesOnlyManagedFiles) {
    put("example.com", managed);
    put("stale.org", managed + "nameserver 10.0.0.1\n");
    put("other.net", foreign);
    put("binary.io", std::string(ResolverFiles::marker) + "\n\xFF\xFE");  // not UTF-8: left alone
    fs::create_directories(file("nested"));

    EXPECT_TRUE(directory.reconcile(domains({})));
    EXPECT_EQ(names(), (std::vector<std::string>{"binary.io", "nested", "other.net"}));
    EXPECT_EQ(TempRoot::read(file("other.net")), foreign);

    // Nothing managed left: a full scan changes nothing.
    ResolverDirectory fresh(root.paths());
    EXPECT_FALSE(fresh.reconcile(domains({})));
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(ResolverDirectoryTest, ReplacesAlteredAndUnwantedManagedFiles) {
    put("example.com", managed + "nameserver 192.0.2.1\n");
    put("gone.org", managed);

    EXPECT_TRUE(directory.reconcile(domains({"example.com"})));
    EXPECT_EQ(names(), (std::vector<std::string>{"example.com"}));
    EXPECT_EQ(TempRoot::read(file("example.com")), managed);
    EXPECT_EQ(modeOf(file("example.com")), 0644u);
}

TEST_F(ResolverDirectoryTest, ExactFilesAlreadyInPlaceAreNotAChange) {
    put("example.com", managed);
    EXPECT_FALSE(directory.reconcile(domains({"example.com", "www.example.com"})));
    EXPECT_EQ(TempRoot::read(file("example.com")), managed);
}

TEST_F(ResolverDirectoryTest, ForeignFileForAWantedDomainIsKeptAndWarnedAboutOnce) {
    put("example.com", foreign);

    EXPECT_FALSE(directory.reconcile(domains({"example.com"})));
    EXPECT_EQ(TempRoot::read(file("example.com")), foreign);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{warning("example.com")});

    // Later full scans (a changed list forces one) keep quiet about it.
    EXPECT_TRUE(directory.reconcile(domains({"example.com", "other.org"})));
    EXPECT_TRUE(directory.reconcile(domains({"example.com"})));  // removes other.org again
    EXPECT_EQ(logs.count(warning("example.com")), 1u);
    EXPECT_EQ(TempRoot::read(file("example.com")), foreign);

    // A foreign file that is not wanted is ignored silently.
    put("unlisted.net", foreign);
    EXPECT_FALSE(directory.reconcile(domains({})));
    EXPECT_EQ(TempRoot::read(file("unlisted.net")), foreign);
    EXPECT_EQ(logs.lines().size(), 1u);
}

// What others do to the watched directory is put right at the next call.
TEST_F(ResolverDirectoryTest, WatchedChangesAreRepairedAtTheNextCall) {
    struct Case {
        std::string label;
        std::function<void(const ResolverDirectoryTest&)> change;
    };
    const std::vector<Case> cases{
        {"edited", [](const auto& t) { t.put("example.com", managed + "nameserver 192.0.2.1\n"); }},
        {"deleted", [](const auto& t) { fs::remove(t.file("example.com")); }},
        {"replaced by a rename",
         [](const auto& t) {
             t.put("draft", managed + "port 5353\n");
             fs::rename(t.file("draft"), t.file("other.org"));
         }},
        {"an unwanted one added", [](const auto& t) { t.put("stale.net", managed); }},
        {"directory removed", [](const auto& t) { fs::remove_all(t.root.paths().resolverDir()); }},
        {"directory re-created empty",
         [](const auto& t) {
             fs::remove_all(t.root.paths().resolverDir());
             fs::create_directories(t.root.paths().resolverDir());
         }},
        {"directory moved away",
         [](const auto& t) { fs::rename(t.root.paths().resolverDir(), t.root.path() / "moved"); }},
    };
    const ResolverDirectory::Needed list = domains({"example.com", "other.org"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResolverDirectory watched(root.paths());
        fs::remove_all(root.paths().resolverDir());
        ASSERT_TRUE(watched.reconcile(list));
        ASSERT_FALSE(watched.reconcile(list));  // its own writes are no change to look at

        c.change(*this);
        EXPECT_TRUE(watched.reconcile(list));
        EXPECT_EQ(names(), (std::vector<std::string>{"example.com", "other.org"}));
        for (const std::string name : {"example.com", "other.org"})
            EXPECT_EQ(TempRoot::read(file(name)), managed);
        EXPECT_FALSE(watched.reconcile(list));
    }
    EXPECT_TRUE(logs.lines().empty());
}

// A scan removes stale temporary files, so one that stays shows that no scan ran:
// thousands of its own writes (more than it lets pile up between two looks at the
// watch), a changed list and a foreign file are all handled without reading the
// directory back.
TEST_F(ResolverDirectoryTest, WatchedDirectoryIsNotReadBackForItsOwnWrites) {
    std::vector<std::string> many;
    for (size_t i = 0; i < ResolverDirectory::changesBetweenLooks + 200; ++i)
        many.push_back("site" + std::to_string(i) + ".example");
    ASSERT_TRUE(directory.reconcile(domains(many)));
    const std::string stale = ".vantry-tmp-00112233445566ff";
    put(stale, managed);

    EXPECT_FALSE(directory.reconcile(domains(many)));
    many.pop_back();
    EXPECT_TRUE(directory.reconcile(domains(many)));
    put("foreign.org", foreign);
    for (int call = 0; call <= ResolverDirectory::rescanEveryTicks; ++call) {
        SCOPED_TRACE(call);
        EXPECT_FALSE(directory.reconcile(domains(many)));
    }
    EXPECT_TRUE(fs::exists(file(stale)));
    EXPECT_EQ(names().size(), many.size() + 2);
    EXPECT_EQ(TempRoot::read(file(many.front())), managed);

    // A foreign file that arrives for a wanted name is kept and warned about.
    put(many.front(), foreign);
    EXPECT_FALSE(directory.reconcile(domains(many)));
    EXPECT_EQ(TempRoot::read(file(many.front())), foreign);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{warning(many.front())});
}

// Where nothing reads the files, none is written, whatever the list: the files an older
// version left go at the first tick (a call for a command touches nothing), the directory
// with them when nothing else is in it, and someone else's stay with theirs.
TEST_F(ResolverDirectoryTest, UnreadFilesAreNeverWrittenAndOursAreTakenAway) {
    const ResolverDirectory::Needed list = domains({"example.com", "news.example", "corp.example"});
    const struct Case {
        const char* name;
        bool foreignFile;
    } cases[] = {{"only ours", false}, {"another's beside them", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root.paths().resolverDir());
        ResolverDirectory unread(root.paths(), ResolverDirectory::Watching::whenPossible,
                                 ResolverDirectory::Role::unread);
        put("example.com", managed);
        put("old.example", managed + "left by an edit\n");
        if (c.foreignFile) put("corp.example", foreign);

        EXPECT_FALSE(unread.reconcile(list, false));
        EXPECT_EQ(names().size(), c.foreignFile ? 3u : 2u);
        EXPECT_TRUE(unread.reconcile(list));
        if (c.foreignFile) {
            EXPECT_EQ(names(), std::vector<std::string>{"corp.example"});
        } else {
            EXPECT_FALSE(fs::exists(root.paths().resolverDir()));
        }
        EXPECT_FALSE(unread.reconcile(list));
        EXPECT_EQ(fs::exists(root.paths().resolverDir()), c.foreignFile);
    }
    EXPECT_TRUE(logs.lines().empty());
}

// Removals left for later calls are dropped when the list wants those names again:
// the files stay as they are (their old times show it), neither removed nor rewritten.
TEST_F(ResolverDirectoryTest, FilesAwaitingRemovalThatAreWantedAgainStay) {
    std::vector<std::string> many;
    for (size_t i = 0; i < ResolverDirectory::removalsPerCall + 5; ++i)
        many.push_back("site" + std::to_string(i) + ".example");
    const ResolverDirectory::Needed list = domains(many);
    ASSERT_TRUE(directory.reconcile(list));
    EXPECT_TRUE(directory.reconcile(domains({})));
    const std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), 5u);  // the rest waits for the next call
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const std::string& name : left) fs::last_write_time(file(name), old);

    EXPECT_TRUE(directory.reconcile(list));
    EXPECT_EQ(names().size(), many.size());
    for (const std::string& name : left) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::last_write_time(file(name)), old);
    }
    EXPECT_FALSE(directory.reconcile(list));
}

TEST_F(ResolverDirectoryTest, UnwatchedUnchangedListRescansOnlyEveryFifteenCalls) {
    ResolverDirectory unwatched(root.paths(), ResolverDirectory::Watching::never);
    const ResolverDirectory::Needed list = domains({"example.com"});
    ASSERT_TRUE(unwatched.reconcile(list));
    fs::remove(file("example.com"));

    for (int call = 1; call < ResolverDirectory::rescanEveryTicks; ++call) {
        SCOPED_TRACE(call);
        EXPECT_FALSE(unwatched.reconcile(list));
        EXPECT_FALSE(fs::exists(file("example.com")));
    }
    // The 15th call after the scan looks at the disk again and repairs the file.
    EXPECT_TRUE(unwatched.reconcile(list));
    EXPECT_EQ(TempRoot::read(file("example.com")), managed);

    // A different list is acted on at once.
    EXPECT_TRUE(unwatched.reconcile(domains({})));
    EXPECT_FALSE(fs::exists(file("example.com")));
}

// A write that fails is retried at the next scan, which a failure brings back to
// every fifteenth call even while the directory is watched.
TEST_F(ResolverDirectoryTest, FailuresAreLoggedAndRetried) {
    const ResolverDirectory::Needed list = domains({"example.com", "other.org"});
    fs::create_directories(file("example.com") / "inside");  // a directory where the file should go
    EXPECT_TRUE(directory.reconcile(list));
    EXPECT_EQ(logs.count("ERROR writing " + file("example.com").string() + ": ", true), 1u);

    fs::remove(file("example.com") / "inside");  // a change inside it is none of the watch's business
    for (int call = 1; call < ResolverDirectory::rescanEveryTicks; ++call) {
        SCOPED_TRACE(call);
        EXPECT_FALSE(directory.reconcile(list));
    }
    EXPECT_EQ(logs.count("ERROR writing " + file("example.com").string() + ": ", true), 1u);
    fs::remove(file("example.com"));
    // Its removal is a change the watch tells of: put right at once.
    EXPECT_TRUE(directory.reconcile(list));
    EXPECT_EQ(TempRoot::read(file("example.com")), managed);
}

TEST_F(ResolverDirectoryTest, DirectoryThatCannotBeCreatedIsLogged) {
    root.write("blocker", "a file where a directory is needed");
    const VantryPaths paths(root.path() / "blocker");
    ResolverDirectory unreachable(paths);

    EXPECT_FALSE(unreachable.reconcile(domains({"example.com"})));
    EXPECT_EQ(logs.count("ERROR creating " + paths.resolverDir().string() + ": ", true), 1u);
}

TEST_F(ResolverDirectoryTest, RemoveManagedAndManagedCount) {
    EXPECT_EQ(ResolverDirectory::managedCount(root.paths()), 0);
    EXPECT_EQ(ResolverDirectory::removeManaged(root.paths()), 0);  // no directory at all

    put("example.com", managed);
    put("edited.org", std::string(ResolverFiles::marker) + "\nnameserver 10.9.9.9\n");
    put("other.net", foreign);
    fs::create_directories(file("nested"));

    EXPECT_EQ(ResolverDirectory::managedCount(root.paths()), 2);
    EXPECT_EQ(ResolverDirectory::removeManaged(root.paths()), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"nested", "other.net"}));
    EXPECT_EQ(ResolverDirectory::managedCount(root.paths()), 0);
}

// A domain name may be 253 characters long; its file must not need a longer name
// for the moment it is being written.
TEST_F(ResolverDirectoryTest, LongestDomainsGetTheirFiles) {
    std::string longest;
    while (longest.size() < 240) longest += std::string(59, 'a') + ".";
    longest += "example.com";
    ASSERT_GT(longest.size(), 240u);

    EXPECT_TRUE(directory.reconcile(domains({longest})));
    EXPECT_EQ(names(), (std::vector<std::string>{longest}));
    EXPECT_TRUE(logs.lines().empty());
}

// Writes interrupted by a crash leave their temporary files behind; the scan
// removes ours (regular files of our exact name patterns, never through a link)
// and nothing else.
TEST_F(ResolverDirectoryTest, ScanRemovesTemporaryFilesOfInterruptedWrites) {
    put(".example.com.tmp-0123456789abcdef", "");                     // the earlier form, empty
    put(".news.example.tmp-fedcba9876543210", managed.substr(0, 9));  // the earlier form, cut short
    put(".vantry-tmp-00112233445566ff", managed);                     // the current form
    put(".example.com.tmp-notours", foreign);
    put(".vantry-tmp-0011", foreign);
    const fs::path elsewhere = root.write("elsewhere", foreign);
    fs::create_symlink(elsewhere, file(".vantry-tmp-aaaaaaaaaaaaaaaa"));
    fs::create_directories(file(".vantry-tmp-bbbbbbbbbbbbbbbb"));

    EXPECT_TRUE(directory.reconcile(domains({"example.com"})));
    EXPECT_EQ(names(), (std::vector<std::string>{".example.com.tmp-notours", ".vantry-tmp-0011",
                                                 ".vantry-tmp-aaaaaaaaaaaaaaaa",
                                                 ".vantry-tmp-bbbbbbbbbbbbbbbb", "example.com"}));
    EXPECT_EQ(TempRoot::read(elsewhere), foreign);
}

}  // namespace
}  // namespace vantry
