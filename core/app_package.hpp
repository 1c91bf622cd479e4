#pragma once

// Which packaged application a Linux process comes from: a flatpak, a snap or an AppImage.
// Pure functions over the texts the platform layer reads from /proc.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantry::AppPackage {

// The application id in a sandbox's ".flatpak-info" (the "name" key of its [Application]
// group), as written there.
std::optional<std::string> flatpakIdFromInfo(std::string_view flatpakInfo);

// The flatpak application id in a /proc/<pid>/cgroup text: the unit "app-flatpak-<id>-<n>.scope"
// that flatpak starts each sandbox in.
std::optional<std::string> flatpakIdFromCgroup(std::string_view cgroup);

// The snap name in a /proc/<pid>/cgroup text: the unit "snap.<name>.<app>-<id>.scope" (or
// ".service") that snapd starts each snap application in.
std::optional<std::string> snapNameFromCgroup(std::string_view cgroup);

// The snap name of an executable installed by snapd: "/snap/<name>/<revision>/...".
std::optional<std::string> snapNameFromPath(std::string_view executablePath);

// Whether an executable lies inside the mount point an AppImage's runtime makes for its
// image ("<temporary directory>/.mount_<start of the name><random>/...").
bool isInAppImageMount(std::string_view executablePath);

// The names of the image an AppImage process was started from, from the APPIMAGE variable in its
// NUL-separated environment (/proc/<pid>/environ): the file name without ".AppImage" and, when
// that carries a version or architecture ("Obsidian-1.4.16", "Discord_x86_64"), the part before
// it. Empty when the variable is missing or names no file.
std::vector<std::string> appImageNames(std::string_view environment);

}  // namespace vantry::AppPackage
