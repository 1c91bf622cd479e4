#pragma once

// The desktop entries of the standard application directories, searched by what a running
// process shows of itself: its executable, its names, its flatpak id or snap name.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/desktop_entry.hpp"

namespace vantry {

class DesktopCatalog {
  public:
    // What a process shows of itself.
    struct Process {
        std::string executablePath;
        std::vector<std::string> names;  // lower-case: the executable's file name and the command name
        std::optional<std::string> flatpakId;
        std::optional<std::string> snapName;
    };

    // Adds an entry found after every entry added so far (directories are read in their order of
    // precedence): an id seen before is ignored, and a hidden entry only masks that id further
    // down. `programs` are the paths the entry's Exec program and TryExec resolve to.
    void add(DesktopEntry entry, std::vector<std::string> programs);

    // The entries that launch `process`, in the order they were added: those whose Exec program or
    // TryExec resolves to its executable, whose StartupWMClass is one of its names (any letter
    // case), whose file id is its flatpak id, or which snapd exported for its snap
    // ("<snap>_<app>").
    std::vector<const DesktopEntry*> launching(const Process& process) const;

    size_t size() const { return _entries.size(); }

  private:
    std::vector<DesktopEntry> _entries;
    std::set<std::string, std::less<>> _ids;  // every id added, hidden ones included
    std::unordered_multimap<std::string, size_t> _byProgram;
    std::unordered_multimap<std::string, size_t> _byWMClass;  // lower-case
};

}  // namespace vantry
