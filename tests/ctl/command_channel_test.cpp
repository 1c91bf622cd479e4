// The companion's half of the command files, against a stand-in for the daemon
// that answers from another thread.

#include "ctl/command_channel.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/atomic_file.hpp"
#include "core/json_coding.hpp"
#include "core/uuid.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct CommandChannelTest : ::testing::Test {
    testing::TempRoot root;
    const VantryPaths& paths = root.paths();

    void SetUp() override {
        fs::create_directories(paths.inboxDir());
        fs::create_directories(paths.outboxDir());
    }

    // The one command file in the inbox, once there is one (the daemon's view: it
    // takes only "cmd-*.json").
    std::optional<fs::path> waitForCommand() const {
        for (int attempt = 0; attempt < 200; ++attempt) {
            for (const auto& entry : fs::directory_iterator(paths.inboxDir())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("cmd-", 0) == 0 && entry.path().extension() == ".json") return entry.path();
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
};

TEST_F(CommandChannelTest, TheCommandGoesInWholeAndPrivateAndItsAnswerComesBack) {
    std::optional<CommandEnvelope> received;
    mode_t mode = 0;
    std::thread daemon([&] {
        const std::optional<fs::path> file = waitForCommand();
        if (!file) return;
        struct stat status {};
        ::stat(file->c_str(), &status);
        mode = status.st_mode & 07777;
        received = CommandEnvelope::decode(json::parseFile(*file));
        fs::remove(*file);
        writeFileAtomically(paths.outboxDir() / ("resp-" + received->id + ".json"),
                            json::encode(CommandResponse::success(received->id, "Added.").encode()), {});
    });
    CommandEnvelope envelope;
    envelope.id = "ignored";
    envelope.action = CommandAction::pause;
    envelope.pauseMinutes = 5;
    envelope.password = "secret words";
    const CommandResponse response = CommandChannel(paths, 5s).send(envelope);
    daemon.join();

    ASSERT_TRUE(received.has_value());
    EXPECT_NE(received->id, "ignored");  // a fresh id names the files
    EXPECT_EQ(received->action, CommandAction::pause);
    EXPECT_EQ(received->pauseMinutes, std::optional<int64_t>(5));
    EXPECT_EQ(received->password, std::optional<std::string>("secret words"));
    EXPECT_EQ(mode, 0600u);  // it carries a password
    EXPECT_EQ(response, CommandResponse::success(received->id, "Added."));
}

TEST_F(CommandChannelTest, NoAnswerWithdrawsTheCommandOrSaysItWasTaken) {
    CommandEnvelope envelope;
    envelope.action = CommandAction::resume;
    try {
        CommandChannel(paths, 300ms).send(envelope);
        ADD_FAILURE() << "no NoAnswer";
    } catch (const NoAnswer& error) {
        EXPECT_NE(std::string(error.what()).find("withdrawn"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::is_empty(paths.inboxDir()));  // nothing left for a later daemon to act on

    // Taken by the daemon, never answered.
    std::thread daemon([&] {
        if (const std::optional<fs::path> file = waitForCommand()) fs::remove(*file);
    });
    try {
        CommandChannel(paths, 1s).send(envelope);
        ADD_FAILURE() << "no NoAnswer";
    } catch (const NoAnswer& error) {
        EXPECT_NE(std::string(error.what()).find("may still take effect"), std::string::npos) << error.what();
    }
    daemon.join();

    fs::remove_all(paths.inboxDir());
    EXPECT_THROW(CommandChannel(paths, 1s).send(envelope), NoAnswer);  // never installed
}

// The daemon drops a bigger command file without an answer, so the channel refuses
// to write one; a command of exactly the largest size still goes through.
TEST_F(CommandChannelTest, ACommandTooLargeForTheDaemonIsRefusedBeforeItIsWritten) {
    // A site whose length brings the file to exactly the largest size: the fresh
    // id the channel puts in has the length of any UUID.
    CommandEnvelope envelope;
    envelope.action = CommandAction::addBlocked;
    envelope.id = Uuid::random().string();
    envelope.blocklist = std::vector<std::string>{"a.example"};
    const size_t overhead = json::encode(envelope.encode()).size() - envelope.blocklist->front().size();
    envelope.blocklist =
        std::vector<std::string>{std::string(CommandChannel::largestCommandFile - overhead, 'a')};

    std::optional<size_t> receivedSize;
    std::thread daemon([&] {
        const std::optional<fs::path> file = waitForCommand();
        if (!file) return;
        receivedSize = fs::file_size(*file);
        const CommandEnvelope received = CommandEnvelope::decode(json::parseFile(*file));
        fs::remove(*file);
        writeFileAtomically(paths.outboxDir() / ("resp-" + received.id + ".json"),
                            json::encode(CommandResponse::success(received.id, "Added.").encode()), {});
    });
    EXPECT_TRUE(CommandChannel(paths, 5s).send(envelope).ok);
    daemon.join();
    EXPECT_EQ(receivedSize, std::optional<size_t>(CommandChannel::largestCommandFile));

    // One byte more, and an add of 2,500 sites.
    envelope.blocklist->front() += 'a';
    CommandEnvelope manySites;
    manySites.action = CommandAction::addBlocked;
    manySites.blocklist = std::vector<std::string>{};
    for (int index = 0; index < 2500; ++index) {
        manySites.blocklist->push_back("site-" + std::to_string(index) + ".example.com");
    }
    for (const CommandEnvelope& tooLarge : {envelope, manySites}) {
        try {
            CommandChannel(paths, 1s).send(tooLarge);
            ADD_FAILURE() << "sent";
        } catch (const NoAnswer& error) {
            ADD_FAILURE() << "sent, and no answer came: " << error.what();
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("more than the 65536 vantryd reads"), std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(fs::is_empty(paths.inboxDir()));
    }
}

}  // namespace
}  // namespace vantry::ctl
