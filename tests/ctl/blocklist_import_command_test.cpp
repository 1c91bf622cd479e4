// `vantryctl add --from` against a stand-in for the daemon that serves its inbox
// from another thread and answers the way the daemon's addBlocked does.

#include "ctl/blocklist_import_command.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "core/json_coding.hpp"
#include "ctl/vantryctl.hpp"
#include "support/fake_command_daemon.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

namespace fs = std::filesystem;

struct AddFromListTest : ::testing::Test {
    testing::TempRoot root;
    // Refers into root, so root has to be declared first: members are built in that order.
    const VantryPaths& paths = root.paths();
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;

    // Set before the first run; the stand-in reads them from its thread.
    std::optional<size_t> refused;     // the command taken as this number is refused
    std::optional<size_t> unanswered;  // the command taken as this number is never answered
    // Every site the stand-in holds, to answer what was new; its thread's alone.
    std::set<std::string> blocked{"known.example"};
    std::unique_ptr<testing::FakeCommandDaemon> daemon;

    // Answers as the daemon's addBlocked does.
    std::optional<CommandResponse> answer(const CommandEnvelope& envelope, size_t number) {
        if (number == unanswered) return std::nullopt;
        if (number == refused) return CommandResponse::failure(envelope.id, refusal);
        size_t sites = 0;
        for (const std::string& site : envelope.blocklist.value_or(std::vector<std::string>{}))
            sites += blocked.insert(site).second ? 1 : 0;
        const size_t apps = envelope.appBlocklist ? envelope.appBlocklist->size() : 0;
        if (sites + apps == 0) return CommandResponse::success(envelope.id, "Nothing new to block.");
        return CommandResponse::success(
            envelope.id, "Added " + std::to_string(sites) + (sites == 1 ? " site and " : " sites and ") +
                             std::to_string(apps) + (apps == 1 ? " app." : " apps."));
    }

    int run(const std::vector<std::string>& arguments, bool terminal = false) {
        if (!daemon) {
            daemon = std::make_unique<testing::FakeCommandDaemon>(
                paths,
                [this](const CommandEnvelope& envelope, size_t number) { return answer(envelope, number); });
        }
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

    static constexpr const char* refusal = "Vantry is not configured yet \u2014 run Setup first.";
};

size_t namesIn(const std::vector<CommandEnvelope>& commands) {
    size_t names = 0;
    for (const CommandEnvelope& command : commands) names += command.blocklist->size();
    return names;
}

TEST_F(AddFromListTest, ALongListGoesInAsSeveralCommandsEachWithinTheLimitAndEveryNameOnce) {
    std::string text = "# a downloaded hosts file\n127.0.0.1 localhost\n";
    for (int i = 0; i < 8000; ++i) text += "0.0.0.0 tracker-" + std::to_string(i) + ".ads.example.net\n";
    text += "*.wild.example\nKnown.example\n";
    const fs::path file = listFile(text);

    ASSERT_EQ(run({"add", "--from", file.string(), "--app", "Steam", "extra.example", "10.0.0.1"}, true), 0)
        << err.str();
    const std::vector<CommandEnvelope> received = daemon->received();
    ASSERT_GT(received.size(), 1u);
    std::set<std::string> names;
    size_t withApps = 0;
    for (const CommandEnvelope& command : received) {
        EXPECT_EQ(command.action, CommandAction::addBlocked);
        EXPECT_LE(json::encode(command.encode()).size(), CommandEnvelope::largestFile);
        // Only the first part of the list carries the application.
        if (!command.appBlocklist->empty()) {
            ++withApps;
            EXPECT_EQ(command.blocklist->front(), "tracker-0.ads.example.net");
        }
        names.insert(command.blocklist->begin(), command.blocklist->end());
    }
    EXPECT_EQ(withApps, 1u);
    EXPECT_EQ(names.size(), 8002u);
    EXPECT_EQ(namesIn(received), 8002u);
    EXPECT_TRUE(names.contains("extra.example"));
    EXPECT_EQ(out.str(),
              "Read 8002 names from " + file.string() +
                  ".\n"
                  "Refused 2 entries that are not host names, e.g. line 8003: *.wild.example, line 8006: "
                  "10.0.0.1.\n"
                  "Added 8001 sites and 1 app.\n");
    // The progress line, on a terminal only.
    EXPECT_NE(err.str().find("\rsent 8002 of 8002 names\n"), std::string::npos) << err.str();
}

// The parts are in flight together: those answered before and after a refusal are
// counted, and the counts add up to what the daemon took.
TEST_F(AddFromListTest, StandardInputJsonAndARefusalPartWayThrough) {
    std::string text;
    for (int i = 0; i < 6000; ++i) text += "||site-" + std::to_string(i) + ".example^\n";
    in.str(text);
    refused = 1;
    EXPECT_EQ(run({"add", "--from", "-", "--json"}), 1);
    const std::vector<CommandEnvelope> received = daemon->received();
    ASSERT_GE(received.size(), 2u);
    const size_t added = namesIn(received) - received[1].blocklist->size();
    const json::Json result = json::parse(out.str());
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["error"], refusal);
    EXPECT_EQ(result["names"], 6000);
    EXPECT_EQ(result["sent"], added);
    EXPECT_EQ(result["sitesAdded"], added);
    EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST_F(AddFromListTest, ADaemonThatStopsAnsweringEndsTheImportWithWhatWasAdded) {
    std::string text;
    for (int i = 0; i < 6000; ++i) text += "site-" + std::to_string(i) + ".example\n";
    in.str(text);
    unanswered = 0;
    EXPECT_EQ(run({"add", "--from", "-", "--timeout", "1"}, true), 3);
    const std::vector<CommandEnvelope> received = daemon->received();
    ASSERT_GE(received.size(), 2u);
    const std::string added = std::to_string(6000 - received[0].blocklist->size());
    EXPECT_EQ(out.str(), "Read 6000 names from standard input.\n");
    EXPECT_TRUE(err.str().ends_with("\rsent " + added + " of 6000 names\n" +
                                    "vantryctl: vantryd stopped answering: it neither took nor answered a "
                                    "command for 1 s (" +
                                    added +
                                    " of 6000 names added before); 1 command may still take effect. "
                                    "Is the daemon running?\n"))
        << err.str();
}

TEST_F(AddFromListTest, AListWithNothingToAddIsAFailureAndAnUnreadableOneSaysWhy) {
    const fs::path file = listFile("# nothing here\n10.0.0.1\n");
    EXPECT_EQ(run({"add", "--from", file.string()}), 1);
    EXPECT_NE(err.str().find("vantryctl: the list holds no host name to add"), std::string::npos);
    EXPECT_EQ(run({"add", "--from", (root.path() / "missing.txt").string()}), 1);
    EXPECT_NE(err.str().find("cannot read " + (root.path() / "missing.txt").string() + ": "),
              std::string::npos);
    EXPECT_TRUE(daemon->received().empty());
}

TEST(AddedCountsTest, TheDaemonsAnswersAreSummed) {
    AddedCounts counts;
    for (const char* info :
         {"Added 3 site(s) and 1 app(s).", "Nothing new to block.", "Added 2 site(s) and 0 app(s).", "Added.",
          "Added 1 site and 2 apps.", "Added 4 sites and 1 app. Not taken: not a host name: x."}) {
        counts.count(info);
    }
    EXPECT_EQ(counts, (AddedCounts{10, 4}));
}

}  // namespace
}  // namespace vantry::ctl
