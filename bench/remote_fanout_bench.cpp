// Fan-out of a remote command: one Mosquitto broker on the loopback, 50 agents of one group
// (each with its own connection, keys and persistent session, and a stand-in daemon serving
// its own inbox), and a sender that signs an addBlocked and publishes it to the group. The time
// from the publish to the 50th signed answer received by the sender, one command an iteration.
// Needs the mosquitto program; skipped without it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/uuid.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/remote/device_key.hpp"
#include "ctl/remote/group_key.hpp"
#include "ctl/remote/group_view.hpp"
#include "ctl/remote/remote_agent.hpp"
#include "ctl/remote/remote_topics.hpp"
#include "ctl/remote/signed_message.hpp"
#include "support/fake_command_daemon.hpp"
#include "support/temp_root.hpp"
#include "system/wall_clock.hpp"

extern char** environ;

namespace {

using namespace vantry;
using namespace vantry::ctl;
namespace fs = std::filesystem;

constexpr int agentCount = 50;

// A loopback port nobody listens on now.
int freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

struct Agent {
    std::unique_ptr<testing::FakeCommandDaemon> daemon;
    std::unique_ptr<RemoteAgent> agent;
    std::thread thread;
};

struct Fleet {
    testing::TempRoot root;
    pid_t broker = -1;
    RemoteConfig config;
    std::unique_ptr<GroupKey> groupKey;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<testing::TempRoot>> roots;
    std::vector<Agent> agents;
    std::unique_ptr<GroupView> sender;

    bool start() {
        const int port = freePort();
        const fs::path conf = root.write("mosquitto.conf", "listener " + std::to_string(port) +
                                                               " 127.0.0.1\nallow_anonymous true\n"
                                                               "max_queued_messages 10000\n");
        std::vector<std::string> command{"mosquitto", "-c", conf.string()};
        std::vector<char*> argv;
        for (std::string& argument : command) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root.path() / "broker.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int spawned = ::posix_spawnp(&broker, "mosquitto", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;

        const auto key = GroupKey::generate();
        groupKey = std::make_unique<GroupKey>(key);
        config.broker = "mqtt://127.0.0.1:" + std::to_string(port);
        config.group = "bench";
        config.device = "sender";
        config.groupKeyFile = root.path() / "group.key";
        key.save(config.groupKeyFile);
        for (int number = 0; number < agentCount; ++number) {
            auto& deviceRoot = roots.emplace_back(std::make_unique<testing::TempRoot>());
            RemoteConfig device = config;
            device.device = "device-" + std::to_string(number);
            device.deviceKeyFile = deviceRoot->path() / "device.key";
            device.takenFile = deviceRoot->path() / "taken.json";
            DeviceKey::generate().save(device.deviceKeyFile);
            device.save(deviceRoot->path() / "remote.json");
            Agent& agent = agents.emplace_back();
            agent.daemon = std::make_unique<testing::FakeCommandDaemon>(
                deviceRoot->paths(), [](const CommandEnvelope& envelope, size_t) {
                    return CommandResponse{envelope.id, true, std::nullopt, std::nullopt};
                });
            const CommandChannel channel(deviceRoot->paths());
            agent.agent = std::make_unique<RemoteAgent>(RemoteAgent::Parts{
                device, deviceRoot->path() / "remote.json", deviceRoot->paths(),
                [channel](const CommandEnvelope& envelope) { return channel.send(envelope); }, wallClockNow,
                [](const std::string&) {}});
        }
        for (Agent& agent : agents) agent.thread = std::thread([&] { agent.agent->run(stop); });
        sender = std::make_unique<GroupView>(config, groupKey->publicKey());
        // Every agent is in once its state is on the broker.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            sender->waitReady(deadline);
            if (sender->states().size() == agentCount) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    ~Fleet() {
        stop = true;
        for (Agent& agent : agents) {
            if (agent.thread.joinable()) agent.thread.join();
        }
        sender.reset();
        if (broker > 0) {
            ::kill(broker, SIGTERM);
            ::waitpid(broker, nullptr, 0);
        }
    }
};

void BM_FanOutToFiftyDevices(benchmark::State& state) {
    Fleet fleet;
    if (!fleet.start()) {
        state.SkipWithError("the broker or the agents did not come up (is mosquitto installed?)");
        return;
    }
    const std::string topic = RemoteTopics::groupCommands(fleet.config.group);
    for (auto _ : state) {
        RemoteCommand command;
        command.id = Uuid::random().string();
        command.action = RemoteAction::addBlocked;
        command.createdAt = wallClockNow();
        command.addSites = std::vector<std::string>{"x.example"};
        const std::string message =
            SignedMessage::wire(*fleet.groupKey, topic, CommandMessage{command, {}}.body());
        const auto start = std::chrono::steady_clock::now();
        fleet.sender->publish(topic, message, false, start + std::chrono::seconds(30));
        fleet.sender->waitForResults(command.id, start + std::chrono::seconds(30),
                                     [](const auto& results) { return results.size() == agentCount; });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (fleet.sender->results(command.id).size() != agentCount) {
            state.SkipWithError("not every device answered within 30 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(BM_FanOutToFiftyDevices)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(false);

}  // namespace
