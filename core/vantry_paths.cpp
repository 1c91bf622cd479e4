#include "core/vantry_paths.hpp"

namespace vantry {

VantryPaths::VantryPaths(Path root, const PathsLayout& layout)
    : _root(std::move(root)),
      _supportDir(under(layout.supportDir)),
      _runtimeDir(under(layout.runtimeDir)),
      _logDir(under(layout.logDir)),
      _configDir(under(layout.configDir)) {}

std::vector<VantryPaths::Path> VantryPaths::applicationDirs(const std::optional<Path>& home) const {
    std::vector<Path> dirs;
    // An unknown or relative home adds nothing; the system directories are still returned.
    if (home && home->is_absolute()) {
        dirs.push_back(under((*home / ".local/share/applications").string()));
        dirs.push_back(under((*home / ".local/share/flatpak/exports/share/applications").string()));
    }
    for (std::string_view system :
         {"/var/lib/flatpak/exports/share/applications", "/usr/local/share/applications",
          "/usr/share/applications", "/var/lib/snapd/desktop/applications"}) {
        dirs.push_back(under(system));
    }
    return dirs;
}

VantryPaths::Path VantryPaths::under(std::string_view absolute) const {
    // Joining an absolute path would discard the root: "/tmp/r" with "/etc/hosts" must give
    // "/tmp/r/etc/hosts", hence relative_path().
    return _root / std::filesystem::path(absolute).relative_path();
}

}  // namespace vantry
