#pragma once

// Every fixed file-system location of the system, built from one root directory.
// Production uses "/"; tests use a temporary directory. Nothing else moves them.

#include <filesystem>
#include <string_view>

namespace vantry {

class VantryPaths {
public:
    using Path = std::filesystem::path;

    explicit VantryPaths(Path root = "/");

    static VantryPaths system() { return VantryPaths("/"); }

    const Path& root() const { return _root; }

    Path supportDir() const { return _supportDir; }
    Path configFile() const { return _supportDir / "config.json"; }
    Path backupFile() const { return _supportDir / ".config.bak"; }
    Path secretFile() const { return _supportDir / "secret.json"; }
    Path overridesFile() const { return _supportDir / "overrides.json"; }
    Path pauseFile() const { return _supportDir / "pause.json"; }
    Path stateFile() const { return _supportDir / "state.json"; }
    Path setupTokenFile() const { return _supportDir / "setup-token"; }
    Path dnsUpstreamFile() const { return _supportDir / "dns-upstream.json"; }
    Path statsDir() const { return _supportDir / "stats"; }
    Path inboxDir() const { return _supportDir / "inbox"; }
    Path outboxDir() const { return _supportDir / "outbox"; }
    Path hostsFile() const { return under("/etc/hosts"); }
    Path logDir() const { return under("/Library/Logs/Vantry"); }
    Path logFile() const { return logDir() / "daemon.log"; }
    Path resolverDir() const { return under("/etc/resolver"); }
    Path consoleDevice() const { return under("/dev/console"); }
    Path resolvConf() const { return under("/etc/resolv.conf"); }
    Path machineIdFile() const { return under("/etc/machine-id"); }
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

private:
    Path under(std::string_view absolute) const;

    Path _root;
    Path _supportDir;
};

}  // namespace vantry
