#include "daemon/lifecycle/command_line.hpp"

#include <cstdio>
#include <iostream>

#include "core/version.hpp"
#include "daemon/base/log.hpp"
#include "daemon/base/user_event_log.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/lifecycle/signal_watcher.hpp"
#include "daemon/maintenance/maintenance_commands.hpp"
#include "daemon/platform/memory_release.hpp"

namespace vantry {

namespace {

// A missing and an unknown command both end here; the text goes to standard output, so a script
// tells the mistake by the status 64.
int usage() {
    std::cout << usageText() << '\n' << std::flush;
    return 64;
}

int refuse(const char* command) {
    std::cerr << "vantryd " << command << " must be executed as root\n" << std::flush;
    return 1;
}

[[noreturn]] void runDaemon(const VantryPaths& paths) {
    // Before any thread exists, so that every thread inherits the blocked signals
    // (main holds them already; a caller of dispatch may not).
    SignalWatcher::blockTerminationSignals();
    releaseLargeBuffersWhenFreed();
    static Platform platform = Platform::system(paths);
    static UserEventLog userEvents(paths, [] { return platform.consoleUser->current(); });
    setUserEventLog(&userEvents);
    static Subsystems parts(paths, platform);
    static Daemon daemon(parts);
    daemon.run();
}

// A maintenance command over the real platform and the process's standard streams.
template <typename Command>
int runMaintenance(const VantryPaths& paths, Command command) {
    // Lives until the command has returned, so the command must not leave anything behind that
    // still refers to it.
    Platform platform = Platform::system(paths);
    return command(paths, platform, std::cin, std::cout, std::cerr);
}

}  // namespace

std::string usageText() {
    return "vantryd " + std::string(vantryVersion) +
           " \u2014 Vantry enforcement daemon\n"
           "\n"
           "Usage:\n"
           "  vantryd run          Run the enforcement loop (root only; normally launched by launchd)\n"
           "  vantryd status       Print configuration summary, current phase, and what is enforced right "
           "now\n"
           "  vantryd verify       Read a password from stdin and verify it (exit 0 = correct)\n"
           "  vantryd clean-hosts  Remove the managed block from /etc/hosts and /etc/resolver (root only)\n"
           "  vantryd restore-dns  Hand intercepted VPN resolvers back to the VPN (root only)\n"
           "  vantryd version      Print the version";
}

int dispatch(const std::vector<std::string>& arguments, uid_t realUserId, const VantryPaths& paths) {
    if (arguments.empty()) return usage();
    const std::string& command = arguments.front();
    if (command == "run") {
        if (realUserId != 0) return refuse("run");
        runDaemon(paths);
    }
    if (command == "status") {
        // The lambda leaves the call to be resolved with the actual operands, which a bare
        // function name passed as a template argument cannot do for overloads or default
        // arguments.
        return runMaintenance(paths, [](auto&&... operands) { return statusCommand(operands...); });
    }
    if (command == "verify") return runMaintenance(paths, verifyCommand);
    if (command == "clean-hosts") {
        if (realUserId != 0) return refuse("clean-hosts");
        return runMaintenance(paths, cleanHostsCommand);
    }
    if (command == "restore-dns") {
        if (realUserId != 0) return refuse("restore-dns");
        return runMaintenance(paths, restoreDNSCommand);
    }
    if (command == "version") {
        std::cout << vantryVersion << '\n' << std::flush;
        return 0;
    }
    return usage();
}

}  // namespace vantry
