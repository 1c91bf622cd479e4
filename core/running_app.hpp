#pragma once

// The application a running process belongs to, as the process blocker sees it: the names it
// answers to and its executable. On Linux these come from what the platform layer reads about
// the process (its executable, command name, cgroup, flatpak info and environment) and from the
// desktop entries that launch it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/blocked_app.hpp"
#include "core/desktop_catalog.hpp"

namespace vantry {

// The texts read about one process; empty where there was nothing to read.
struct ProcessFacts {
    pid_t pid = 0;
    std::string executablePath;  // /proc/<pid>/exe
    std::string command;         // /proc/<pid>/comm
    std::string cgroup;          // /proc/<pid>/cgroup
    std::string flatpakInfo;     // /proc/<pid>/root/.flatpak-info
    std::string environment;     // /proc/<pid>/environ, read only for an AppImage
    bool loginShell = false;     // its executable is one of the shells /etc/shells lists

    // The user a process runs as, from its /proc/<pid>/status text: the real user id when the
    // effective one is the same; nothing for a process running with another user's rights, or
    // when the text has no readable "Uid:" line.
    static std::optional<uid_t> ownerFromStatus(std::string_view status);
};

struct RunningApp {
    pid_t pid = 0;
    std::string executablePath;
    std::string displayName;         // the name log lines show
    std::vector<std::string> names;  // every name it answers to: lower-case, distinct, most telling first
    std::optional<std::string> bundlePath;  // the application bundle, on systems that have them
    // A login shell, or a terminal emulator by a desktop entry that launches it: protected
    // whatever it is called.
    bool sessionTool = false;

    // The application of a Linux process: the Name and file id of each desktop entry that launches
    // it, its flatpak id, its snap name, its AppImage's names, its executable's file name and its
    // command name. Shown as the first of these that it has, in that order, in its own letter case.
    static RunningApp identify(const ProcessFacts& facts, const DesktopCatalog& catalog);

    // Whether `app` names this application: its name (trimmed of spaces and tabs, any letter case)
    // is one of the names, or its bundle path is this executable's path or a directory above it.
    bool answersTo(const BlockedApp& app) const;

    // Whether it is a session tool, or any of its names, or its bundle, is protected from blocking.
    bool isProtected() const;

    bool operator==(const RunningApp&) const = default;
};

}  // namespace vantry
