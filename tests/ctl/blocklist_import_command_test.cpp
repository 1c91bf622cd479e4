// `vantryctl add --from` against a stand-in for the daemon that answers every
// command from another thread, the way the daemon's addBlocked does.

#include "ctl/blocklist_import_command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "core/atomic_file.hpp"
#include "core/json_coding.hpp"
#include "ctl/vantryctl.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct AddFromListTest : ::testing::Test {
    testing::TempRoot root;
    // Refers into root, so root has to be declared first: members are built in that order.
    const VantryPaths& paths = root.paths();
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;

    std::mutex lock;  // over the two fields below, shared with the stand-in
    // What the stand-in daemon received, command by command.
    std::vector<CommandEnvelope> _received;
    std::string _refuseWith;        // when set, the second command is refused with it
    std::set<std::string> blocked;  // every site the stand-in holds, to answer what was new

    std::vector<CommandEnvelope> received() {
        std::lock_guard guard(lock);
        return _received;
    }
    void refuseSecondWith(std::string error) {
        std::lock_guard guard(lock);
        _refuseWith = std::move(error);
    }
    std::atomic<bool> stop = false;
    std::thread daemon;

    // The directories and the first blocked site must be in place before the thread starts. serve
    // would throw on a missing inbox, which ends the whole process when it happens in a thread,
    // and the insertion here takes no lock.
    void SetUp() override {
        fs::create_directories(paths.inboxDir());
        fs::create_directories(paths.outboxDir());
        blocked.insert("known.example");
        daemon = std::thread([this] { serve(); });
    }
    void TearDown() override {
        // The flag has to be set before the join, or the loop never ends. The join has to happen
        // before the fixture goes, since destroying a running std::thread terminates the program
        // and the loop uses these members.
        stop = true;
        daemon.join();
    }

    // Looks through the inbox about every 5 ms, takes each command file out and leaves an answer
    // in the outbox under the command's id.
    void serve() {
        while (!stop) {
            for (const auto& entry : fs::directory_iterator(paths.inboxDir())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("cmd-", 0) != 0) continue;
                const CommandEnvelope envelope = CommandEnvelope::decode(json::parseFile(entry.path()));
                // Removed once decoded, so the next pass does not answer the same command again.
                fs::remove(entry.path());
                CommandResponse response;
                std::unique_lock guard(lock);
                _received.push_back(envelope);
                // The command has just been appended, so a size of 2 means this is the second. A
                // refused command still shows in received(), but its sites are not added to
                // blocked.
                if (!_refuseWith.empty() && _received.size() == 2) {
                    response = CommandResponse::failure(envelope.id, _refuseWith);
                } else {
                    // Counts the sites that were not held before, as insert reports true for new
                    // ones alone. Applications are not remembered, so those in a command all count
                    // as added.
                    size_t sites = 0;
                    for (const std::string& site : envelope.blocklist.value_or(std::vector<std::string>{}))
                        sites += blocked.insert(site).second ? 1 : 0;
                    const size_t apps = envelope.appBlocklist ? envelope.appBlocklist->size() : 0;
                    response = sites + apps == 0
                                   ? CommandResponse::success(envelope.id, "Nothing new to block.")
                                   : CommandResponse::success(
                                         envelope.id, "Added " + std::to_string(sites) + " site(s) and " +
                                                          std::to_string(apps) + " app(s).");
                }
                // The answer is complete by now, so the file is written without holding up the
                // test thread. The command was recorded before its answer appears, so once a
                // client has the answer, received() includes that command.
                guard.unlock();
                writeFileAtomically(paths.outboxDir() / ("resp-" + envelope.id + ".json"),
                                    json::encode(response.encode()), {});
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    // Runs the command in this process and returns its exit code. The output streams are not
    // cleared between calls, so a second run in the same test appends to the first one's text.
    int run(const std::vector<std::string>& arguments, bool terminal = false) {
        Context context{paths, in, out, err, [] { return Moment{}; }, Calendar::named("UTC"), terminal};
        return runVantryctl(arguments, context);
    }

    fs::path listFile(const std::string& text) {
        // Each call overwrites the same file. The temporary stream below closes at the end of its
        // statement, so the text is on disk before the path is returned.
        const fs::path file = root.path() / "list.txt";
        std::ofstream(file) << text;
        return file;
    }
};

TEST_F(AddFromListTest, ALongListGoesInAsSeveralCommandsEachWithinTheLimit) {
    // Gives 8002 names: 8000 trackers, known.example, and extra.example from the command line. The
    // localhost line is neither a name to add nor a refused entry.
    std::string text = "# a downloaded hosts file\n127.0.0.1 localhost\n";
    for (int i = 0; i < 8000; ++i) text += "0.0.0.0 tracker-" + std::to_string(i) + ".ads.example.net\n";
    text += "*.wild.example\nKnown.example\n";
    const fs::path file = listFile(text);

    ASSERT_EQ(run({"add", "--from", file.string(), "--app", "Steam", "extra.example", "10.0.0.1"}, true), 0)
        << err.str();
    const std::vector<CommandEnvelope> received = this->received();
    ASSERT_GT(received.size(), 1u);
    size_t names = 0;
    for (size_t index = 0; index < received.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(received[index].action, CommandAction::addBlocked);
        // Measures the encoded command, since the limit applies to the file and not to the number
        // of names.
        EXPECT_LE(json::encode(received[index].encode()).size(), CommandEnvelope::largestFile);
        // Only the first command carries the application.
        EXPECT_EQ(received[index].appBlocklist->size(), index == 0 ? 1u : 0u);
        names += received[index].blocklist->size();
    }
    EXPECT_EQ(names, 8002u);
    // Names from the command line follow those of the list, so the last command ends with this
    // one.
    EXPECT_EQ(received.back().blocklist->back(), "extra.example");
    EXPECT_EQ(out.str(),
              "Read 8002 names from " + file.string() +
                  ".\n"
                  "Refused 2 entries that are not host names, e.g. line 8003: *.wild.example, line 8006: "
                  "10.0.0.1.\n"
                  "Added 8001 site(s) and 1 app(s).\n");
    // The progress line, on a terminal only.
    EXPECT_NE(err.str().find("\rsent 8002 of 8002 names\n"), std::string::npos) << err.str();
}

TEST_F(AddFromListTest, StandardInputJsonAndARefusalPartWayThrough) {
    std::string text;
    // Each line is in the filter form of ad blockers, and the name between "||" and "^" is what
    // counts. 6000 of them are too many for one command, so there is a second one to refuse.
    for (int i = 0; i < 6000; ++i) text += "||site-" + std::to_string(i) + ".example^\n";
    in.str(text);
    const std::string refusal = "Vantry is not configured yet \u2014 run Setup first.";
    refuseSecondWith(refusal);
    EXPECT_EQ(run({"add", "--from", "-", "--json"}), 1);
    const std::vector<CommandEnvelope> received = this->received();
    ASSERT_EQ(received.size(), 2u);
    const json::Json result = json::parse(out.str());
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["error"], refusal);
    EXPECT_EQ(result["names"], 6000);
    // Names in the refused command do not count as sent. None of the first command's sites were
    // held before, so the sites added come to the same number.
    EXPECT_EQ(result["sent"], received.front().blocklist->size());
    EXPECT_EQ(result["sitesAdded"], received.front().blocklist->size());
    // The error is reported in the JSON on standard output, and no progress line appears because
    // this run is not on a terminal.
    EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST_F(AddFromListTest, AListWithNothingToAddIsAFailureAndAnUnreadableOneSaysWhy) {
    // A comment and an address leave no name, which must end in an error and not in an empty
    // command.
    const fs::path file = listFile("# nothing here\n10.0.0.1\n");
    EXPECT_EQ(run({"add", "--from", file.string()}), 1);
    EXPECT_NE(err.str().find("vantryctl: the list holds no host name to add"), std::string::npos);
    EXPECT_EQ(run({"add", "--from", (root.path() / "missing.txt").string()}), 1);
    EXPECT_NE(err.str().find("cannot read " + (root.path() / "missing.txt").string() + ": "),
              std::string::npos);
    // Both runs fail before anything is put in the inbox.
    EXPECT_TRUE(received().empty());
}

TEST(AddedCountsTest, TheDaemonsAnswersAreSummed) {
    AddedCounts counts;
    // Sums to 3 + 2 = 5 sites and 1 + 0 = 1 application. Answers without counts add nothing and
    // are no error.
    for (const char* info : {"Added 3 site(s) and 1 app(s).", "Nothing new to block.",
                             "Added 2 site(s) and 0 app(s).", "Added."}) {
        counts.count(info);
    }
    EXPECT_EQ(counts, (AddedCounts{5, 1}));
}

}  // namespace
}  // namespace vantry::ctl
