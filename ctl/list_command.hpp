#pragma once

// `vantryctl list [sites|apps|breaks|rules|allowances|allow]`: what is configured, read from the
// daemon's public configuration file (readable by everyone; the password record is elsewhere),
// so that everything that blocks can be seen without the daemon's help.

#include <string>

#include "core/json_coding.hpp"
#include "core/stored_config.hpp"
#include "ctl/session.hpp"

namespace vantry::ctl {

// The sections a list can show, in the order a list of everything shows them.
inline constexpr const char* listSections[] = {"sites", "apps", "breaks", "rules", "allowances", "allow"};

// One section ("sites", ...), or every one when `section` is empty, for a person:
//   sites (2):
//     news.example
//     video.example
// Throws UsageError for an unknown section.
std::string listText(const StoredConfig& config, const std::string& section);

// The same as {"sites": [...], ...}, each in the configuration's own form.
json::Json listJson(const StoredConfig& config, const std::string& section);

// The configuration in the daemon's public file (without its blocklist unless `withBlocklist`);
// throws std::runtime_error saying where it was looked for.
StoredConfig readConfiguration(const VantryPaths& paths, bool withBlocklist = true);

namespace subcommand {

int list(Session& session);

}  // namespace subcommand

}  // namespace vantry::ctl
