#pragma once

// What a device publishes about itself, read from the daemon's files: the phase, its end and
// a pause from state.json, the day's break overrides from overrides.json and the blocklist
// from config.json (the files the daemon lets its users read).

#include <string>

#include "core/moment.hpp"
#include "core/vantry_paths.hpp"
#include "ctl/remote/device_key.hpp"
#include "ctl/remote/remote_messages.hpp"

namespace vantry::ctl::LiveStateReader {

// The phase published while state.json cannot be read (the daemon is not running or not installed).
inline constexpr const char* unavailablePhase = "unavailable";

// Never fails: a file that cannot be read leaves its part empty (the phase `unavailablePhase`).
StateMessage read(const VantryPaths& paths, const std::string& device, const DeviceKey::PublicKey& boxKey,
                  Moment now);

}  // namespace vantry::ctl::LiveStateReader
