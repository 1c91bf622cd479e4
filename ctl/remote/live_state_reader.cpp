#include "ctl/remote/live_state_reader.hpp"

#include <exception>

#include "core/daemon_state.hpp"
#include "core/override_sheet.hpp"
#include "core/stored_config.hpp"
#include "core/version.hpp"

namespace vantry::ctl::LiveStateReader {

StateMessage read(const VantryPaths& paths, const std::string& device, const DeviceKey::PublicKey& boxKey,
                  Moment now) {
    StateMessage message;
    message.device = device;
    message.boxPublicKey = boxKey;
    message.state.appVersion = std::string(vantryVersion);
    message.state.updatedAt = now;
    message.state.phase = unavailablePhase;
    // Each file is optional here: what cannot be read is left out of the picture, not guessed.
    try {
        const DaemonState state = DaemonState::load(paths.stateFile());
        message.state.phase = state.configured ? state.phase : "unconfigured";
        message.state.phaseEndsAt = state.phaseEndsAt;
        message.state.pausedUntil = state.pausedUntil;
    } catch (const std::exception&) {
        // No heartbeat: the phase stays "unavailable".
    }
    try {
        message.state.overrides = OverrideSheet::load(paths.overridesFile()).overrides;
    } catch (const std::exception&) {
        // None or unreadable: no override is shown.
    }
    try {
        message.blocklist = StoredConfig::load(paths.configFile()).blocklist;
    } catch (const std::exception&) {
        // None or unreadable: no blocklist is shown.
    }
    return message;
}

}  // namespace vantry::ctl::LiveStateReader
