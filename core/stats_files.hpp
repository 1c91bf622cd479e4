#pragma once

// The daily statistics files as they lie in the statistics directory: their names,
// and reading them without following a link planted in their place. The daemon
// writes them; the companion reads them for its reports.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/daily_stats.hpp"
#include "core/unique_fd.hpp"

namespace vantry::StatsFiles {

// A day's file is a few kilobytes; anything larger is not one of ours.
inline constexpr size_t maxFileSize = 4 * 1024 * 1024;

// The file name of a day's record: "daemon-" + day key + ".json".
std::string fileName(std::string_view day);

// The content of a regular file in the directory, opened without following a link
// and without waiting on a FIFO or a lease; nothing for anything else or anything
// larger than `limit`.
std::optional<std::string> readRegularFile(int directory, const std::string& name, size_t limit);

// The record stored for `day` in `statsDir`, when its file is a regular file
// (not a link) that decodes to a record of that very day.
std::optional<DailyStats> readDay(const std::filesystem::path& statsDir, std::string_view day);
// The records stored for those days, in their order; days without one are left out.
std::vector<DailyStats> readDays(const std::filesystem::path& statsDir, const std::vector<std::string>& days);

}  // namespace vantry::StatsFiles
