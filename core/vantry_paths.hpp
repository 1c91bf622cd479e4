#pragma once

// Every fixed file-system location of the system, built from one root directory and the
// platform's layout of the daemon's directories. Production uses "/"; tests use a temporary
// directory. Nothing else moves them.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths_layout.hpp"

namespace vantry {

class VantryPaths {
  public:
    using Path = std::filesystem::path;

    explicit VantryPaths(Path root = "/", const PathsLayout& layout = PathsLayout::platform());

    static VantryPaths system() { return VantryPaths("/"); }

    const Path& root() const { return _root; }

    Path supportDir() const { return _supportDir; }
    Path configFile() const { return _supportDir / "config.json"; }
    Path backupFile() const { return _supportDir / ".config.bak"; }
    Path secretFile() const { return _supportDir / "secret.json"; }
    Path overridesFile() const { return _supportDir / "overrides.json"; }
    Path pauseFile() const { return _supportDir / "pause.json"; }
    // Loosening commands accepted under a cooling-off delay, waiting for their moment.
    Path pendingRequestsFile() const { return _supportDir / "pending.json"; }
    // What the daily allowances spent; absent: nothing yet.
    Path allowanceSpentFile() const { return _supportDir / "allowance-spent.json"; }
    // What is kept for this boot only: gone after a restart of the machine, and nothing lost.
    Path runtimeDir() const { return _runtimeDir; }
    Path stateFile() const { return _runtimeDir / "state.json"; }
    Path setupTokenFile() const { return _supportDir / "setup-token"; }
    Path dnsUpstreamFile() const { return _supportDir / "dns-upstream.json"; }
    // An accepted uninstall not yet carried out to its end.
    Path uninstallRequestFile() const { return _supportDir / ".uninstall-requested"; }
    // Root-only: the trusted time of this boot, kept across restarts of the daemon.
    Path trustedTimeFile() const { return _runtimeDir / "trusted-time.json"; }
    // Root-only, while the browser policies are in place: what stood in their places before.
    Path browserPoliciesFile() const { return _supportDir / "browser-policies.json"; }
    Path statsDir() const { return _supportDir / "stats"; }
    Path inboxDir() const { return _supportDir / "inbox"; }
    Path outboxDir() const { return _supportDir / "outbox"; }
    Path hostsFile() const { return under("/etc/hosts"); }
    Path logDir() const { return _logDir; }
    Path logFile() const { return logDir() / "daemon.log"; }
    // The log lines that concern a user, theirs to read (`vantryctl log`), and the file they
    // replaced when it grew too long.
    Path userLogFile(unsigned user) const { return logDir() / ("user-" + std::to_string(user) + ".log"); }
    Path previousUserLogFile(unsigned user) const {
        return logDir() / ("user-" + std::to_string(user) + ".log.1");
    }
    Path resolverDir() const { return under("/etc/resolver"); }
    Path consoleDevice() const { return under("/dev/console"); }
    Path resolvConf() const { return under("/etc/resolv.conf"); }
    Path machineIdFile() const { return under("/etc/machine-id"); }
    Path procDir() const { return under("/proc"); }
    Path passwdFile() const { return under("/etc/passwd"); }
    Path shellsFile() const { return under("/etc/shells"); }
    // The well-known encrypted-DNS services: shipped with the package, extended by administrators.
    Path configDir() const { return _configDir; }
    Path encryptedDNSEndpointsFile() const { return _configDir / "encrypted-dns-endpoints"; }
    // The directories of desktop entries, highest precedence first: the user's own under their
    // home directory (an absolute path inside the root, when known), flatpak's exports (the
    // user's, then the system's), the local ones, the distribution's, snapd's.
    std::vector<Path> applicationDirs(const std::optional<Path>& home) const;
    // Where a program named without a directory is looked for, in order (inside the root).
    static constexpr std::array<std::string_view, 10> programSearchPath{
        "/usr/local/sbin", "/usr/local/bin",
        "/usr/sbin",       "/usr/bin",
        "/sbin",           "/bin",
        "/usr/games",      "/usr/local/games",
        "/snap/bin",       "/var/lib/flatpak/exports/bin",
    };
    // Root-only stand-in identifier for machines without a readable machine id.
    Path deviceFallbackFile() const { return _supportDir / ".device-fallback"; }
    Path legacyDaemonBinary() const { return under(legacyDaemonBinaryPath); }
    Path legacyLaunchDaemonPlist() const { return under(legacyLaunchDaemonPlistPath); }

    // Texts used by the companion app and the service definitions.
    static constexpr std::string_view daemonLabel = "tavo.brimwell.vantry.daemon";
    static constexpr std::string_view installedApp = "/Applications/Vantry.app";
    static constexpr std::string_view daemonBinary = "/Applications/Vantry.app/Contents/MacOS/vantryd";
    static constexpr std::string_view legacyHelperToolsDir = "/Library/PrivilegedHelperTools";
    static constexpr std::string_view legacyDaemonBinaryPath = "/Library/PrivilegedHelperTools/vantryd";
    static constexpr std::string_view legacyLaunchDaemonPlistPath =
        "/Library/LaunchDaemons/tavo.brimwell.vantry.daemon.plist";

    // Where a path as seen inside the root lies ("/usr/bin" under the root).
    Path under(std::string_view absolute) const;

  private:
    Path _root;
    Path _supportDir;
    Path _runtimeDir;
    Path _logDir;
    Path _configDir;
};

}  // namespace vantry
