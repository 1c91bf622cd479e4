#include "e2e/sandbox.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/joined.hpp"
#include "core/password_hasher.hpp"
#include "core/secret_store.hpp"

extern char** environ;

namespace vantry::e2e {

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened gives an empty string, so callers can poll for output
// that has not been created yet.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void spew(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    // This one check also catches a failed open, since writing to a stream that never opened
    // leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Finds the program through PATH and returns without waiting; the caller has to reap the pid with
// waitForProcess. Both output files are truncated first, so a reused file name loses the previous
// run's text.
pid_t spawn(const std::vector<std::string>& arguments, const fs::path& input, const fs::path& output,
            const fs::path& error) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The test process may block termination signals; children start with a clean mask.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself. It is kept until both spawn objects are
    // destroyed, so that the throw below does not leak them.
    const int result = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) throw std::runtime_error("cannot start " + arguments.front());
    return pid;
}

// Gives the exit status, or 128 plus the signal number for a killed process: SIGKILL (9) becomes
// 137. The process is checked before the clock, so even a time-out of zero looks once.
std::optional<int> waitForProcess(pid_t pid, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        // waitpid fails when the pid is not an unreaped child of this process; callers get the
        // same empty result as on a time-out.
        if (done < 0) return std::nullopt;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Runs the command to its end (killed after `timeoutSeconds`), its output in `name` + "-out" and
// "-err" in `work`.
CommandResult runToEnd(const std::vector<std::string>& command, const fs::path& input, const fs::path& work,
                       const std::string& name, double timeoutSeconds) {
    const pid_t pid = spawn(command, input, work / (name + "-out"), work / (name + "-err"));
    const std::optional<int> status = waitForProcess(pid, timeoutSeconds);
    if (!status) {
        ::kill(pid, SIGKILL);
        waitForProcess(pid, 5);
    }
    return {status.value_or(-1), slurp(work / (name + "-out")), slurp(work / (name + "-err"))};
}

// A new pid namespace takes in only the children of unshare, hence --fork; --kill-child makes that
// child die with unshare, so killing unshare is enough. The program and its arguments are appended
// after the user id.
std::vector<std::string> unshareCommand(const fs::path& script, const fs::path& root, uid_t uid) {
    return {"unshare", "--mount", "--net",         "--pid",       "--fork",           "--kill-child",
            "--",      "/bin/sh", script.string(), root.string(), std::to_string(uid)};
}

// Enters the namespaces and root of the process `target` and runs the program there, as root or
// with the user and group id given. Waits for a running process to have entered `root` first:
// until then nsenter would take the machine's own root.
std::vector<std::string> besideDaemonCommand(pid_t target, const fs::path& root,
                                             const std::vector<std::string>& arguments,
                                             std::optional<uid_t> asUser) {
    const fs::path targetRoot = fs::path("/proc") / std::to_string(target) / "root";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::error_code ignored;
         fs::exists(targetRoot, ignored) && !fs::equivalent(targetRoot, root, ignored);) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the daemon did not enter the sandbox's root");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> command{"nsenter", "-t", std::to_string(target), "-m", "-n", "-p", "-r", "-w"};
    if (asUser) command.insert(command.end(), {"-S", std::to_string(*asUser), "-G", std::to_string(*asUser)});
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The service unit's CapabilityBoundingSet in setpriv's words: "-all,+net_admin,+kill,...".
std::string unitBoundingSet() {
    std::istringstream unit(slurp(VANTRY_SOURCE_DIR "/packaging/vantryd.service.in"));
    const std::string key = "CapabilityBoundingSet=";
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::istringstream names(line.substr(key.size()));
        std::string set = "-all";
        for (std::string name; names >> name;) {
            if (name.rfind("CAP_", 0) != 0) throw std::runtime_error("not a capability in the unit: " + name);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            set += ",+" + name.substr(4);
        }
        return set;
    }
    throw std::runtime_error("the unit has no CapabilityBoundingSet");
}

}  // namespace

std::optional<std::string> Sandbox::unavailableReason() {
    if (::geteuid() != 0) return "end-to-end tests need root (namespaces, chroot, port 53)";
    // Tries the same namespaces that unshareCommand asks for, since being root does not prove they
    // are permitted, for instance within a container.
    if (std::system("unshare --mount --net --pid --fork true >/dev/null 2>&1") != 0) {
        return "unshare --mount --net --pid --fork is not permitted here";
    }
    return std::nullopt;
}

Sandbox::Sandbox() : _paths("/") {
    std::string pattern = (fs::temp_directory_path() / "vantry-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    _work = pattern;
    ::chmod(_work.c_str(), 0755);
    _root = _work / "root";
    _paths = VantryPaths(_root);
    for (const char* directory :
         {"usr", "etc", "dev", "proc", "tmp", "opt/vantry", "var/lib", "var/log", "var/tmp", "run"}) {
        fs::create_directories(_root / directory);
    }
    ::chmod((_root / "tmp").c_str(), 01777);
    for (const char* directory : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const fs::path host = fs::path("/") / directory;
        if (fs::is_symlink(host)) {
            fs::create_directory_symlink(fs::read_symlink(host), _root / directory);
        } else if (fs::is_directory(host)) {
            fs::create_directories(_root / directory);
        }
    }
    for (const char* device : {"null", "zero", "random", "urandom"}) spew(_root / "dev" / device, "");
    spew(_root / "dev/console", "");
    for (const char* file : {"passwd", "group", "nsswitch.conf", "ld.so.cache", "machine-id"}) {
        std::error_code ignored;
        fs::copy_file(fs::path("/etc") / file, _root / "etc" / file, ignored);
    }
    std::error_code ignored;
    fs::copy(fs::path("/etc/localtime"), _root / "etc/localtime", fs::copy_options::copy_symlinks, ignored);
    fs::copy(fs::path("/etc/alternatives"), _root / "etc/alternatives",
             fs::copy_options::copy_symlinks | fs::copy_options::recursive, ignored);
    spew(_root / "etc/hosts", "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n");
    spew(_root / "etc/resolv.conf", "nameserver 192.0.2.53\n");
    fs::copy_file(VANTRYD_PATH, _root / "opt/vantry/vantryd");
    fs::copy_file(VANTRYCTL_PATH, _root / "opt/vantry/vantryctl");
    fs::copy_file(VANTRY_SOURCE_DIR "/scripts/sandbox-enter.sh", _work / "enter.sh");
    spew(_work / "empty-input", "");
}

Sandbox::~Sandbox() {
    if (_unsharePid > 0) {
        // The daemon is the first process of its pid namespace, so the kernel kills everything
        // else in that namespace with it, including programs started by spawnBesideDaemon.
        if (_daemonPid > 0) ::kill(_daemonPid, SIGKILL);
        ::kill(_unsharePid, SIGKILL);
        waitForProcess(_unsharePid, 10);
    }
    // The bind mounts live only in the sandbox's own mount namespace, which is gone
    // with its processes: from here the root holds nothing but our own files.
    std::error_code ignored;
    // The error code form is used because a destructor must not throw.
    fs::remove_all(_work, ignored);
}

void Sandbox::setConsoleOwner(uid_t uid) const {
    if (::chown((_root / "dev/console").c_str(), uid, 0) != 0)
        throw std::runtime_error("chown console failed");
}

void Sandbox::write(const fs::path& file, const std::string& content) const {
    // relative_path drops the leading slash. Without it, joining "/etc/passwd" to the root would
    // give the host's own /etc/passwd, and the test would overwrite that.
    spew(_root / file.relative_path(), content);
}

std::string Sandbox::read(const fs::path& file) const { return slurp(_root / file.relative_path()); }

void Sandbox::sendCommand(const std::string& id, const std::string& json) const {
    const fs::path command = _paths.inboxDir() / ("cmd-" + id + ".json");
    spew(command, json);
    // The file is created by root, so it changes hands only after it is written.
    if (::chown(command.c_str(), consoleUserId, consoleUserId) != 0)
        throw std::runtime_error("chown command failed");
}

void Sandbox::configure(StoredConfig config) const {
    fs::create_directories(_paths.supportDir());
    // The record is made from the same password that command() sends, so the two have to stay in
    // step.
    SecretStore::write(PasswordHasher::makeRecord(password, 1000), _paths.secretFile());
    config.passwordConfigured = true;
    config.write(_paths.configFile());
    setConsoleOwner(consoleUserId);
}

bool Sandbox::command(const std::string& id, const std::string& action) const {
    // The JSON is joined without escaping, so the id and action must hold no quotes or
    // backslashes. Use a new id each time: an answer file left under an old one would end the wait
    // at once.
    sendCommand(id, R"({"id": ")" + id + R"(", "action": ")" + action + R"(", "password": ")" + password +
                        R"(", "pauseMinutes": 5})");
    return waitFor([&] { return fs::exists(_paths.outboxDir() / ("resp-" + id + ".json")); }, 30);
}

CommandResult Sandbox::run(const std::vector<std::string>& arguments, const std::string& input,
                           std::optional<uid_t> asUser) const {
    std::vector<std::string> command = unshareCommand(_work / "enter.sh", _root, asUser.value_or(0));
    command.insert(command.end(), arguments.begin(), arguments.end());
    spew(_work / "run-input", input);
    return runToEnd(command, _work / "run-input", _work, "run", 60);
}

CommandResult Sandbox::vantryd(const std::vector<std::string>& arguments, const std::string& input,
                               std::optional<uid_t> asUser) const {
    std::vector<std::string> command{"/opt/vantry/vantryd"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command, input, asUser);
}

void Sandbox::startDaemon(const std::optional<std::filesystem::path>& preload, bool journalStream) {
    std::vector<std::string> command = unshareCommand(_work / "enter.sh", _root, 0);
    // Into the daemon alone: env starts it with them, and is not given them itself.
    std::vector<std::string> environment;
    if (preload) {
        const fs::path inside = fs::path("/opt/vantry") / preload->filename();
        fs::copy_file(*preload, _root / inside.relative_path(), fs::copy_options::overwrite_existing);
        environment.push_back("LD_PRELOAD=" + inside.string());
    }
    if (journalStream) {
        // The output file keeps its inode when the daemon's start truncates it.
        spew(_work / "daemon-out", "");
        struct stat output {};
        if (::stat((_work / "daemon-out").c_str(), &output) != 0) throw std::runtime_error("stat daemon-out");
        environment.push_back("JOURNAL_STREAM=" + std::to_string(output.st_dev) + ":" +
                              std::to_string(output.st_ino));
    }
    // As the service runs it: with the unit's capabilities alone, and no new privileges.
    command.insert(command.end(),
                   {"/usr/bin/setpriv", "--no-new-privs", "--bounding-set=" + unitBoundingSet()});
    if (!environment.empty()) {
        command.push_back("/usr/bin/env");
        command.insert(command.end(), environment.begin(), environment.end());
    }
    command.insert(command.end(), {"/opt/vantry/vantryd", "run"});
    _unsharePid = spawn(command, _work / "empty-input", _work / "daemon-out", _work / "daemon-err");
    const fs::path children =
        fs::path("/proc") / std::to_string(_unsharePid) / "task" / std::to_string(_unsharePid) / "children";
    for (int attempt = 0; attempt < 500 && _daemonPid <= 0; ++attempt) {
        std::istringstream(slurp(children)) >> _daemonPid;
        if (_daemonPid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (_daemonPid <= 0) throw std::runtime_error("the sandboxed daemon did not start");
}

CommandResult Sandbox::runBesideDaemon(const std::vector<std::string>& arguments, double timeoutSeconds,
                                       std::optional<uid_t> asUser) const {
    const std::vector<std::string> command = besideDaemonCommand(_daemonPid, _root, arguments, asUser);
    return runToEnd(command, _work / "empty-input", _work, "beside", timeoutSeconds);
}

pid_t Sandbox::spawnBesideDaemon(const std::vector<std::string>& arguments,
                                 std::optional<uid_t> asUser) const {
    const std::vector<std::string> command = besideDaemonCommand(_daemonPid, _root, arguments, asUser);
    static int serial = 0;
    const std::string name = "spawned-" + std::to_string(++serial);
    return spawn(command, _work / "empty-input", _work / (name + "-out"), _work / (name + "-err"));
}

namespace {

std::vector<std::string> inNetwork(std::vector<std::string> command, const std::string& network) {
    const auto daemonNetwork = std::find(command.begin(), command.end(), "-n");
    *daemonNetwork = "--net=" + network;
    return command;
}

}  // namespace

CommandResult Sandbox::runBesideDaemonIn(const std::string& network,
                                         const std::vector<std::string>& arguments, const std::string& input,
                                         std::optional<uid_t> asUser, double timeoutSeconds) const {
    const std::vector<std::string> command =
        inNetwork(besideDaemonCommand(_daemonPid, _root, arguments, asUser), network);
    spew(_work / "beside-input", input);
    return runToEnd(command, _work / "beside-input", _work, "beside", timeoutSeconds);
}

pid_t Sandbox::spawnBesideDaemonIn(const std::string& network, const std::vector<std::string>& arguments,
                                   std::optional<uid_t> asUser) const {
    const std::vector<std::string> command =
        inNetwork(besideDaemonCommand(_daemonPid, _root, arguments, asUser), network);
    static int serial = 0;
    const std::string name = "spawned-in-" + std::to_string(++serial);
    return spawn(command, _work / "empty-input", _work / (name + "-out"), _work / (name + "-err"));
}

void Sandbox::startInternet(const Internet& internet) {
    // The pid is written from inside the new namespace: once the file is whole, the namespace is there.
    const fs::path pidFile = _root / "tmp/internet.pid";
    spawnBesideDaemon(
        {"unshare", "--net", "/bin/sh", "-c", "echo $$ >/tmp/internet.pid; exec sleep infinity"});
    if (!waitFor([&] { return slurp(pidFile).ends_with('\n'); }, 20)) {
        throw std::runtime_error("the internet's namespace did not start");
    }
    _internetPid = slurp(pidFile);
    _internetPid.pop_back();

    std::vector<std::string> addresses = internet.serverAddresses;
    addresses.insert(addresses.end(), internet.webServers.begin(), internet.webServers.end());
    const auto isIPv6 = [](const std::string& address) { return address.find(':') != std::string::npos; };
    const std::string& machineEnd = internet.link;
    const std::string internetEnd = internet.link + "p";
    std::string machine = "set -e; ip link add " + machineEnd + " type veth peer name " + internetEnd +
                          "; ip link set " + internetEnd + " netns " + _internetPid +
                          "; ip addr add 198.51.100.2/24 dev " + machineEnd + "; ";
    std::string inside = "set -e; ip link set lo up; ip link set " + internetEnd +
                         " up; ip route add 198.51.100.0/24 dev " + internetEnd + "; ";
    if (std::any_of(addresses.begin(), addresses.end(), isIPv6)) {
        machine += "ip -6 addr add 2001:db8:100::2/64 dev " + machineEnd + " nodad; ";
        inside += "ip -6 route add 2001:db8:100::/64 dev " + internetEnd + "; ";
    }
    machine += "ip link set " + machineEnd + " up; ";
    for (const std::string& address : addresses) {
        const bool v6 = isIPv6(address);
        machine +=
            std::string(v6 ? "ip -6 route add " : "ip route add ") + address + " dev " + machineEnd + "; ";
        inside += "ip addr add " + address + (v6 ? "/128 nodad" : "/32") + " dev " + internetEnd + "; ";
    }
    const auto make = [&](const std::vector<std::string>& command) {
        const CommandResult made = runBesideDaemon(command);
        if (made.exitStatus != 0) throw std::runtime_error("the internet could not be made: " + made.err);
    };
    make({"/bin/sh", "-c", machine});
    make({"nsenter", "--net=/proc/" + _internetPid + "/ns/net", "/bin/sh", "-c", inside});

    std::vector<std::string> server{"dnsmasq",
                                    "--keep-in-foreground",
                                    "--no-resolv",
                                    "--no-hosts",
                                    "--listen-address=" + joined(internet.serverAddresses, ","),
                                    "--bind-interfaces",
                                    "--user=root",
                                    "--pid-file="};
    server.insert(server.end(), internet.dnsmasqOptions.begin(), internet.dnsmasqOptions.end());
    spawnInInternet(server);
    fs::copy_file(VANTRY_SOURCE_DIR "/tests/e2e/connection_cut_peer.py", _root / "tmp/peer.py",
                  fs::copy_options::overwrite_existing);
    for (const std::string& address : internet.webServers) {
        spawnInInternet({"python3", "/tmp/peer.py", "serve", address, "80"});
    }
}

pid_t Sandbox::spawnInInternet(const std::vector<std::string>& arguments) const {
    if (_internetPid.empty()) throw std::runtime_error("no internet was started");
    std::vector<std::string> command{"nsenter", "--net=/proc/" + _internetPid + "/ns/net"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return spawnBesideDaemon(command);
}

void Sandbox::signalDaemon(int signal) const {
    // The guard matters: kill with pid -1 would signal every process that root may signal.
    if (_daemonPid > 0) ::kill(_daemonPid, signal);
}

std::optional<int> Sandbox::waitForDaemonExit(double timeoutSeconds) {
    // The daemon is a child of unshare, not of the test, so unshare is waited for; it passes on
    // the daemon's exit status.
    const std::optional<int> status = waitForProcess(_unsharePid, timeoutSeconds);
    if (status) {
        // Forgetting both pids keeps TearDown and the destructor from signalling a number the
        // system may have reused. On a time-out they are kept, so the daemon can still be stopped.
        _unsharePid = -1;
        _daemonPid = -1;
    }
    return status;
}

std::string Sandbox::daemonOutput() const { return slurp(_work / "daemon-out"); }

bool Sandbox::waitForOutput(const std::string& text, double timeoutSeconds) const {
    // Searches everything since the start, so a message printed earlier counts at once; this
    // cannot detect a second occurrence.
    return waitFor([&] { return daemonOutput().find(text) != std::string::npos; }, timeoutSeconds);
}

bool Sandbox::waitFor(const std::function<bool()>& condition, double timeoutSeconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The condition is tried at least once, and the deadline is looked at only between tries, so a
    // slow condition can overrun it.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void SandboxTest::SetUp() {
    // The skip returns from this function only and leaves the sandbox null; a derived SetUp has to
    // check IsSkipped() before using it.
    if (auto reason = Sandbox::unavailableReason()) GTEST_SKIP() << "sandbox unavailable: " << *reason;
    sandbox = std::make_unique<Sandbox>();
}

void SandboxTest::TearDown() {
    // The sandbox is null after a skip, and the pid is not positive when the test already saw the
    // daemon exit. A daemon that outlasts the 20 seconds is killed by the Sandbox destructor.
    if (sandbox && sandbox->daemonPid() > 0) {
        sandbox->signalDaemon(SIGTERM);
        sandbox->waitForDaemonExit(20);
    }
}

}  // namespace vantry::e2e
