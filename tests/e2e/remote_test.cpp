// Two devices under one schedule through a real MQTT broker: two daemons, each in its sandbox
// with its agent (`vantryctl remote run`) as the console user, in one group on a Mosquitto
// broker of the test's own (TLS with a test authority, a password file, persistence), and a
// third party that sends commands. The broker lives in a network namespace the test makes;
// the agents and the party join it, and share only the files of their own daemon.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/atomic_file.hpp"
#include "core/json_coding.hpp"
#include "core/password_hasher.hpp"
#include "core/secret_store.hpp"
#include "e2e/sandbox.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* brokerUser = "vantry";
constexpr const char* brokerPassword = "broker secret";
constexpr const char* broker = "mqtts://127.0.0.1:8883";

// Runs a shell command on the host; its standard output.
std::string shell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    while (size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class RemoteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = Sandbox::unavailableReason()) GTEST_SKIP() << "sandbox unavailable: " << *reason;
        if (shell("for p in mosquitto mosquitto_pub mosquitto_passwd openssl; do command -v $p; done | wc "
                  "-l") != "4\n") {
            GTEST_SKIP() << "mosquitto, mosquitto-clients and openssl are needed";
        }
        char pattern[] = "/tmp/vantry-remote-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        work = pattern;
        makeBroker();
    }

    void TearDown() override {
        for (pid_t pid : {brokerPid, networkPid}) {
            if (pid > 0) ::kill(pid, SIGKILL);
        }
        for (Sandbox* box : {a.get(), b.get()}) {
            if (box && box->daemonPid() > 0) box->signalDaemon(SIGTERM);
        }
        a.reset();
        b.reset();
        if (!work.empty()) fs::remove_all(work);
    }

    // A test authority, the broker's certificate for 127.0.0.1, the login, the configuration,
    // and the network namespace the broker listens in.
    void makeBroker() {
        const std::string dir = work.string();
        const std::string made = shell(
            "cd " + dir +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
            "-out ca.pem -days 2 -subj /CN=vantry-test-ca 2>&1"
            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
            "-out server.csr -subj /CN=127.0.0.1 2>&1"
            " && printf 'subjectAltName=IP:127.0.0.1\\n' >ext"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
            "-days 2 -extfile ext 2>&1"
            " && mosquitto_passwd -c -b passwd " +
            brokerUser + " '" + brokerPassword + "' 2>&1 && echo made");
        ASSERT_NE(made.find("made"), std::string::npos) << made;
        fs::create_directories(work / "persistence");
        std::ofstream(work / "mosquitto.conf")
            << "listener 8883 127.0.0.1\n"
            << "cafile " << dir << "/ca.pem\ncertfile " << dir << "/server.pem\nkeyfile " << dir
            << "/server.key\n"
            << "allow_anonymous false\npassword_file " << dir << "/passwd\n"
            << "persistence true\npersistence_location " << dir << "/persistence/\n"
            << "user root\nlog_dest file " << dir << "/broker.log\n";
        networkPid = std::stoi(shell("unshare --net sleep infinity >/dev/null 2>&1 & echo $!"));
        network = "/proc/" + std::to_string(networkPid) + "/ns/net";
        ASSERT_TRUE(waitFor(
            [&] {
                return fs::exists(network) &&
                       fs::read_symlink(network) != fs::read_symlink("/proc/self/ns/net");
            },
            10));
        startBroker();
    }

    void startBroker() {
        brokerPid =
            std::stoi(shell("nsenter --net=" + network + " sh -c 'ip link set lo up && exec mosquitto -c " +
                            (work / "mosquitto.conf").string() + "' >>" + (work / "broker.out").string() +
                            " 2>&1 & echo $!"));
        ASSERT_TRUE(waitFor(
            [&] { return shell("nsenter --net=" + network + " ss -ltn | grep -c 127.0.0.1:8883") == "1\n"; },
            10))
            << shell("cat " + (work / "broker.out").string());
    }

    void stopBroker() {
        ::kill(brokerPid, SIGTERM);
        ASSERT_TRUE(waitFor([&] { return ::kill(brokerPid, 0) != 0; }, 10));
        brokerPid = -1;
    }

    static bool waitFor(const std::function<bool()>& condition, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // A device: a daemon set up with `password`, and a home for its console user.
    std::unique_ptr<Sandbox> device(const std::string& password) {
        auto box = std::make_unique<Sandbox>();
        box->configure(StoredConfig::empty());
        SecretStore::write(PasswordHasher::makeRecord(password, 1000), box->paths().secretFile());
        fs::create_directories(box->root() / "home/device");
        EXPECT_EQ(::chown((box->root() / "home/device").c_str(), consoleUserId, consoleUserId), 0);
        ::chmod((box->root() / "home/device").c_str(), 0700);
        fs::copy_file(work / "ca.pem", box->root() / "tmp/ca.pem");
        box->startDaemon();
        return box;
    }

    // vantryctl as the device's console user, on the broker's network.
    CommandResult vantryctl(const Sandbox& box, std::vector<std::string> arguments,
                            const std::string& input = "") {
        arguments.insert(arguments.begin(), {"env", "HOME=/home/device", "/opt/vantry/vantryctl"});
        return box.runBesideDaemonIn(network, arguments, input, consoleUserId, 90);
    }

    void join(const Sandbox& box, const std::string& name, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"remote",      "join",       broker,     "--group",
                                           "home",        "--device",   name,       "--ca",
                                           "/tmp/ca.pem", "--username", brokerUser, "--broker-password-stdin",
                                           "--no-service"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const CommandResult joined = vantryctl(box, arguments, std::string(brokerPassword) + "\n");
        ASSERT_EQ(joined.exitStatus, 0) << joined.out << joined.err;
    }

    // The agent, as the service would run it, its log in the sandbox's /tmp/agent.log.
    void startAgent(const Sandbox& box) {
        box.spawnBesideDaemonIn(
            network,
            {"sh", "-c", "exec env HOME=/home/device /opt/vantry/vantryctl remote run 2>>/tmp/agent.log"},
            consoleUserId);
    }

    // The third party: a member of the group that runs no agent, on the host.
    CommandResult party(std::vector<std::string> arguments, const std::string& input = "") {
        std::string command =
            "nsenter --net=" + network + " env HOME=" + (work / "party").string() + " " + VANTRYCTL_PATH;
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        spew(work / "party-input", input);
        command += " <" + (work / "party-input").string() + " 2>" + (work / "party-err").string() +
                   "; echo \"exit $?\"";
        CommandResult result;
        result.out = shell(command);
        const size_t exit = result.out.rfind("exit ");
        result.exitStatus = std::stoi(result.out.substr(exit + 5));
        result.out.resize(exit);
        result.err = shell("cat " + (work / "party-err").string());
        return result;
    }
    static void spew(const fs::path& file, const std::string& content) { std::ofstream(file) << content; }

    json::Json status() {
        const CommandResult shown = party({"remote", "status", "--json"});
        EXPECT_EQ(shown.exitStatus, 0) << shown.err;
        try {
            return json::parse(shown.out);
        } catch (const json::DecodeError&) {
            return json::Json::array();
        }
    }
    bool published(const std::string& device, const std::function<bool(const json::Json&)>& condition) {
        for (const json::Json& entry : status()) {
            if (entry["device"] == device && condition(entry)) return true;
        }
        return false;
    }
    static bool blocks(const json::Json& entry, const std::string& site) {
        const json::Json& list = entry["blocklist"];
        return std::find(list.begin(), list.end(), site) != list.end();
    }
    static bool hostsBlock(const Sandbox& box, const std::string& site) {
        return box.read("/etc/hosts").find("0.0.0.0 " + site + "\n") != std::string::npos;
    }

    fs::path work;
    std::string network;
    pid_t networkPid = -1;
    pid_t brokerPid = -1;
    std::unique_ptr<Sandbox> a;
    std::unique_ptr<Sandbox> b;
};

TEST_F(RemoteTest, TwoDevicesFollowOneGroupAndOnlyItsSignedCommands) {
    a = device("correct horse");
    b = device("another password");
    ASSERT_NO_FATAL_FAILURE(join(*a, "A"));
    // The group's key goes to the next device as a file of its user's, readable by them alone.
    const fs::path key = a->root() / "home/device/.config/vantry/remote-group.key";
    fs::copy_file(key, b->root() / "home/device/pairing.key");
    ASSERT_EQ(::chown((b->root() / "home/device/pairing.key").c_str(), consoleUserId, consoleUserId), 0);
    ASSERT_NO_FATAL_FAILURE(join(*b, "B", {"--group-key", "/home/device/pairing.key"}));
    fs::create_directories(work / "party");
    fs::copy_file(key, work / "party/group.key");
    const CommandResult partyJoined =
        party({"remote", "join", broker, "--group", "home", "--device", "party", "--ca",
               (work / "ca.pem").string(), "--username", brokerUser, "--broker-password-stdin",
               "--no-service", "--group-key", (work / "party/group.key").string()},
              std::string(brokerPassword) + "\n");
    ASSERT_EQ(partyJoined.exitStatus, 0) << partyJoined.err;
    startAgent(*a);
    startAgent(*b);
    ASSERT_TRUE(waitFor([&] { return status().size() == 2; }, 20)) << a->read("/tmp/agent.log");

    // A command of the group reaches both devices, and both say so.
    const CommandResult added = party({"remote", "send", "addBlocked", "--site", "x.example"});
    EXPECT_EQ(added.exitStatus, 0) << added.out << added.err;
    EXPECT_NE(added.out.find("A: "), std::string::npos) << added.out;
    EXPECT_NE(added.out.find("B: "), std::string::npos) << added.out;
    for (Sandbox* box : {a.get(), b.get()}) {
        EXPECT_TRUE(waitFor([&] { return hostsBlock(*box, "x.example"); }, 2)) << box->read("/etc/hosts");
    }
    for (const char* name : {"A", "B"}) {
        EXPECT_TRUE(waitFor(
            [&] { return published(name, [](const json::Json& e) { return blocks(e, "x.example"); }); }, 10))
            << name;
    }

    // The password is A's: A pauses, B's daemon refuses it.
    const CommandResult paused =
        party({"remote", "send", "pause", "--minutes", "5", "--password-stdin"}, "correct horse\n");
    EXPECT_EQ(paused.exitStatus, 1) << paused.out << paused.err;
    EXPECT_NE(paused.out.find("A: Blocking paused for 5 minutes."), std::string::npos) << paused.out;
    EXPECT_NE(paused.err.find("B: Incorrect password."), std::string::npos) << paused.err;
    EXPECT_TRUE(waitFor([&] { return !hostsBlock(*a, "x.example"); }, 5));
    EXPECT_TRUE(hostsBlock(*b, "x.example"));
    EXPECT_TRUE(waitFor(
        [&] {
            return published("A", [](const json::Json& e) { return e["liveState"].contains("pausedUntil"); });
        },
        10));
    // Addressed to A alone, the pause ends there.
    const CommandResult resumed = party({"remote", "send", "resume", "--device", "A"});
    EXPECT_EQ(resumed.exitStatus, 0) << resumed.out << resumed.err;
    EXPECT_EQ(resumed.out.find("B: "), std::string::npos) << resumed.out;
    EXPECT_TRUE(waitFor([&] { return hostsBlock(*a, "x.example"); }, 5));

    // Anyone else who can publish on the broker is not heard: an unsigned pause is dropped on both.
    const std::string unsigned_ = shell(
        "nsenter --net=" + network + " mosquitto_pub -h 127.0.0.1 -p 8883 --cafile " +
        (work / "ca.pem").string() + " -u " + brokerUser + " -P '" + brokerPassword +
        "' -q 1 -t vantry/home/commands -m "
        "'{\"schemaVersion\":1,\"id\":\"U-1\",\"action\":\"pause\",\"createdAt\":\"2027-01-01T00:00:00Z\","
        "\"pauseMinutes\":480}' 2>&1; echo $?");
    EXPECT_EQ(unsigned_, "0\n");
    for (Sandbox* box : {a.get(), b.get()}) {
        EXPECT_TRUE(waitFor(
            [&] {
                return box->read("/tmp/agent.log")
                           .find(
                               "dropping a message on vantry/home/commands (not signed with the "
                               "group's key)") != std::string::npos;
            },
            5))
            << box->read("/tmp/agent.log");
        EXPECT_TRUE(hostsBlock(*box, "x.example"));
    }

    // A command sent while the broker is down waits with its sender, and arrives once when it is back.
    stopBroker();
    const std::string sender = "nsenter --net=" + network + " env HOME=" + (work / "party").string() + " " +
                               VANTRYCTL_PATH + " remote send addBlocked --site y.example --timeout 60 >" +
                               (work / "late-out").string() + " 2>&1; echo $? >" +
                               (work / "late-exit").string();
    std::thread late([&] { shell(sender); });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    startBroker();
    late.join();
    EXPECT_EQ(shell("cat " + (work / "late-exit").string()), "0\n")
        << shell("cat " + (work / "late-out").string());
    for (Sandbox* box : {a.get(), b.get()}) {
        EXPECT_TRUE(waitFor([&] { return hostsBlock(*box, "y.example"); }, 2));
        const std::string log = box->read("/tmp/agent.log");
        EXPECT_EQ(occurrences(log, "carrying out addBlocked"), 2u) << log;
    }

    // A device that leaves takes its state off the broker, and its agent stops.
    const CommandResult left = vantryctl(*b, {"remote", "leave", "--no-service"});
    EXPECT_EQ(left.exitStatus, 0) << left.out << left.err;
    EXPECT_TRUE(waitFor(
        [&] { return status().size() == 1 && published("A", [](const json::Json&) { return true; }); }, 10));
    EXPECT_TRUE(waitFor(
        [&] { return b->read("/tmp/agent.log").find("left the group) — stopping") != std::string::npos; },
        5));
}

}  // namespace
}  // namespace vantry::e2e
