#pragma once

// Runs the real vantryd binary, unchanged, as root inside its own mount, network
// and process namespaces, chrooted into a temporary directory that stands in for
// "/": the system directories are bound read-only, while /etc, /dev/console,
// /var, /run and /tmp are the sandbox's own. Tests talk to the daemon only through
// its files, its DNS port and signals, as the companion app would.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/stored_config.hpp"
#include "core/vantry_paths.hpp"

namespace vantry::e2e {

struct CommandResult {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// The sandbox's "internet": a network namespace of its own behind a veth link of the daemon's,
// holding the network's DNS server (dnsmasq) and web servers, so that what the machine sends
// there leaves it as it would for a real site. The machine's end of the link has 198.51.100.2
// (and 2001:db8:100::2 when the internet has IPv6 addresses) and a route to each of the
// internet's addresses.
struct Internet {
    std::string link = "inet0";                // the machine's end; the internet's is LINK + "p"
    std::vector<std::string> serverAddresses;  // the DNS server's IPv4 and IPv6 addresses
    std::vector<std::string> webServers;       // more addresses, each with an HTTP server on port 80
    std::vector<std::string> dnsmasqOptions;   // the server's records ("--address=/video.example/...")
};

class Sandbox {
  public:
    // Why sandboxes cannot be made here (not root, no namespaces), or nothing when they can.
    static std::optional<std::string> unavailableReason();

    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The sandbox's "/" seen from the host, and the daemon's fixed paths under it.
    const std::filesystem::path& root() const { return _root; }
    const VantryPaths& paths() const { return _paths; }

    // Gives /dev/console to a user (the fake console user), or back to root with 0.
    void setConsoleOwner(uid_t uid) const;
    // Writes a file inside the sandbox (path relative to its root).
    void write(const std::filesystem::path& file, const std::string& content) const;
    std::string read(const std::filesystem::path& file) const;
    // Puts a command file into the daemon's inbox as the companion app does: owned by the
    // console user, named after the command's id.
    void sendCommand(const std::string& id, const std::string& json) const;
    // Sets the daemon up before it starts, as a setup would have: `config` with the password
    // `password`, and the console given to the console user.
    void configure(StoredConfig config) const;
    // Sends a command of `action` with that password (a pause lasts 5 minutes) and waits for
    // its answer; false when none came within 30 s.
    bool command(const std::string& id, const std::string& action) const;
    static constexpr const char* password = "correct horse";

    // Runs a program inside a fresh sandbox (its own namespaces, same root) and waits.
    // `asUser` runs it with that user and group id instead of root.
    CommandResult run(const std::vector<std::string>& arguments, const std::string& input = "",
                      std::optional<uid_t> asUser = std::nullopt) const;
    // Runs vantryd with the given arguments, as `run` does.
    CommandResult vantryd(const std::vector<std::string>& arguments, const std::string& input = "",
                          std::optional<uid_t> asUser = std::nullopt) const;

    // Starts `vantryd run` in the background inside the sandbox, with the service unit's
    // capability bounding set and no new privileges, as the service runs; with `preload`, a
    // library loaded into it first (LD_PRELOAD), for faults only a hook can place. With
    // `journalStream`, its standard output is announced as the journal's (JOURNAL_STREAM), as
    // systemd does for a service.
    void startDaemon(const std::optional<std::filesystem::path>& preload = std::nullopt,
                     bool journalStream = false);
    // Runs a program inside the running daemon's namespaces and root (for DNS clients, and for
    // programs that must see the processes the daemon sees); `asUser` as `run` takes it.
    CommandResult runBesideDaemon(const std::vector<std::string>& arguments, double timeoutSeconds = 20,
                                  std::optional<uid_t> asUser = std::nullopt) const;
    // Starts a program inside the running daemon's namespaces and returns its host pid.
    pid_t spawnBesideDaemon(const std::vector<std::string>& arguments,
                            std::optional<uid_t> asUser = std::nullopt) const;
    // As runBesideDaemon and spawnBesideDaemon, but in another network namespace than the
    // daemon's: `network` names it as a host path (/proc/PID/ns/net), for a program that
    // shares the daemon's files but reaches a network of the test's own. `input` goes to
    // standard input.
    CommandResult runBesideDaemonIn(const std::string& network, const std::vector<std::string>& arguments,
                                    const std::string& input = "", std::optional<uid_t> asUser = std::nullopt,
                                    double timeoutSeconds = 30) const;
    pid_t spawnBesideDaemonIn(const std::string& network, const std::vector<std::string>& arguments,
                              std::optional<uid_t> asUser = std::nullopt) const;
    // Builds `internet` beside the running daemon and starts its servers there; throws when the
    // network cannot be made. The web servers' program, tests/e2e/connection_cut_peer.py, is at
    // /tmp/peer.py for the clients.
    void startInternet(const Internet& internet);
    // Starts a program inside the internet (beside the daemon, in the internet's network
    // namespace) and returns its host pid.
    pid_t spawnInInternet(const std::vector<std::string>& arguments) const;
    // Sends a signal to the daemon process.
    void signalDaemon(int signal) const;
    // Waits for the daemon to end; its exit status, or nothing on time-out.
    std::optional<int> waitForDaemonExit(double timeoutSeconds);
    // Everything the daemon wrote to standard output so far.
    std::string daemonOutput() const;
    // Waits until the daemon's output holds `text`; false on time-out.
    bool waitForOutput(const std::string& text, double timeoutSeconds) const;
    // Waits until a file inside the sandbox exists and `predicate`-style content check passes.
    bool waitFor(const std::function<bool()>& condition, double timeoutSeconds) const;
    // The daemon's host process id while it runs.
    pid_t daemonPid() const { return _daemonPid; }

  private:
    std::filesystem::path _work;  // holds the root, the script and the logs
    std::filesystem::path _root;
    VantryPaths _paths;
    pid_t _unsharePid = -1;
    pid_t _daemonPid = -1;
    std::string _internetPid;  // a process holding the internet's namespace, as the daemon sees it
};

// The user that plays the one logged in at the console.
inline constexpr uid_t consoleUserId = 4242;

// A test with a fresh sandbox, skipped where sandboxes cannot be made; a daemon
// still running at the end is stopped.
class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<Sandbox> sandbox;
};

}  // namespace vantry::e2e
