#pragma once

// Where this system keeps the daemon's directories: the places differ between operating
// systems, the files inside them do not. Both layouts are plain data, so that each can be
// checked on any machine; the build picks the one `platform()` returns (core/linux, core/darwin).

#include <string_view>

namespace vantry {

struct PathsLayout {
    std::string_view supportDir;  // what the daemon keeps: configuration, password, statistics
    std::string_view runtimeDir;  // what matters for this boot only (heartbeat, trusted time)
    std::string_view logDir;
    std::string_view configDir;  // the administrator's own files, shipped with the package

    // The file-system hierarchy of Linux distributions: /var/lib, /run, /var/log, /etc.
    static const PathsLayout fhs;
    // macOS: everything of the daemon's under /Library, the heartbeat beside the configuration.
    static const PathsLayout library;
    // The layout of the system this program was built for.
    static const PathsLayout& platform();
};

}  // namespace vantry
